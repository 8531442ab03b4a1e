// What KWin cannot give a command, and why: most often a desktop entry that trusts the helper
// is missing, since KWin offers fake input and its window list only to programs it trusts.
#include <string>

#include "platform/linux/executable_path.h"
#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/fake_input.h"
#include "platform/linux/kde/windows.h"
#include "platform/linux/wayland/compositor.h"

#include <unistd.h>

namespace platform::kde {

std::optional<std::string> refusal(WindowSystemNeed need)
{
    switch (need) {
    case WindowSystemNeed::postEvents:
        if (wayland::compositorBroken())
            return std::string("KWin stopped answering\n");
        if (!fakeInputOffered())
            return "KWin does not trust this program with fake input: a desktop entry whose Exec is " +
                   linux_backend::executablePath(::getpid()).value_or("this program's path") +
                   " must list org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces\n";
        return std::nullopt;
    case WindowSystemNeed::heldKeys:
        return std::string("KWin tells no client which keys are held\n");
    case WindowSystemNeed::modifierState:
        // KDE's shortcut service signals the release of its own components' shortcuts only, and
        // also when their key, not a modifier, is let go.
        return std::string("KWin tells no client which keys are held: a release cannot be watched\n");
    case WindowSystemNeed::windows:
        return windowsRefusal();
    case WindowSystemNeed::hotKeys:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace platform::kde
