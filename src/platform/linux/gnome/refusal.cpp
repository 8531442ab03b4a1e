// Why GNOME cannot give a command what it needs, as one line for standard error.
#include "platform/linux/gnome/accessibility_bus.h"
#include "platform/linux/gnome/calls.h"
#include "platform/linux/gnome/remote_desktop.h"
#include "platform/linux/wayland/compositor.h"

namespace platform::gnome {

// The first call asks the session bus; later ones repeat the stored answer.
bool offersRemoteDesktop() { return remoteDesktopAnswers(); }

// Each line ends with its newline; nothing means there is no reason to give.
std::optional<std::string> refusal(WindowSystemNeed need)
{
    switch (need) {
    case WindowSystemNeed::modifierState:
        return std::string("GNOME tells no client which keys are held: a release cannot be watched\n");
    case WindowSystemNeed::heldKeys:
        return std::string("GNOME tells no client which keys are held\n");
    case WindowSystemNeed::postEvents:
        // Asking makes no session: before the first key there is no failure to tell. The session's
        // own reason goes ahead of the compositor's.
        if (std::optional<std::string> session = sessionRefusal())
            return session;
        if (wayland::compositorBroken())
            return std::string("the Wayland compositor stopped answering\n");
        return std::nullopt;
    case WindowSystemNeed::windows:
        if (std::optional<std::string> bus = accessibilityRefusal())
            return bus;
        // True only once spacesForWindow has run, so the query must come before its refusal is
        // asked for.
        if (workspacesAsked())
            return std::string("GNOME shows its workspaces to no client on Wayland\n");
        // Left when the bus gives no reason and no workspace was asked for, so this case always
        // yields a line.
        return std::string("no application registered with the accessibility bus has the active window (an "
                           "application with accessibility off, or an X application, cannot be named)\n");
    case WindowSystemNeed::hotKeys:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace platform::gnome
