// Keyboard events on GNOME go out as key presses of mutter's remote-desktop session, in the
// seat's keymap, which the helper cannot change: the typist plans them, and they go out here.
#include <optional>
#include <span>
#include <string>

#include "platform/linux/gnome/calls.h"
#include "platform/linux/gnome/layout.h"
#include "platform/linux/gnome/remote_desktop.h"
#include "platform/linux/typist.h"
#include "platform/linux/wayland/compositor.h"

namespace platform::gnome {
namespace {

using linux_backend::KeyAction;

// The session, made on the first key; why it cannot be had is said once.
bool refusalSaid = false;

std::optional<std::string> begin()
{
    if (startSession())
        return std::nullopt;
    std::optional<std::string> refusal = sessionRefusal();
    if (refusalSaid || !refusal)
        return std::string();
    refusalSaid = true;
    return refusal;
}

std::optional<linux_backend::CurrentKeymap> keymap()
{
    std::optional<Layout> layout = currentLayout();
    if (!layout)
        return std::nullopt;
    return linux_backend::CurrentKeymap{layout->keymap, layout->group};
}

// Keys go out without waiting for mutter; the flush waits until it has handled them all.
bool send(std::span<const KeyAction> actions)
{
    for (const KeyAction& action : actions)
        if (!sendKey(action.code, action.down))
            return false;
    return true;
}

constexpr linux_backend::KeySender GNOME_KEYS{
    begin,
    keymap,
    send,
    settleKeys,
    wayland::compositorFd,
    "cannot type U+%04X: no key of GNOME's keyboard layout types it, and mutter takes no character that its "
    "keymap lacks; nothing of the text was typed\n",
    "",
    "typing stopped: mutter's remote-desktop session stopped answering\n",
    // Measured under headless mutter 43.8 with Qt 5.15: mutter hands keys on to the client at
    // its next frame, and without this a composed character often landed one to a dozen
    // characters early.
    10000,
    false,
};

bool offered() { return sessionUsable(); }

// GNOME tells no client which modifiers the user holds.
linux_backend::ModifierKeys heldModifiers() { return 0; }

bool lost() { return remoteDesktopBroken() || wayland::compositorBroken(); }

} // namespace

const linux_backend::KeyboardCalls GNOME_KEYBOARD = linux_backend::typistKeyboard<GNOME_KEYS>(offered, offered, heldModifiers, lost);

} // namespace platform::gnome
