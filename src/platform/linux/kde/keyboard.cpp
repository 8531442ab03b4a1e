// Keyboard events under KWin go out as keys of its fake input device, in KWin's own keymap (the
// user's layout, which the helper cannot change): the typist plans them, and they go out here.
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/fake_input.h"
#include "platform/linux/kde/layout.h"
#include "platform/linux/typist.h"
#include "platform/linux/wayland/compositor.h"

namespace platform::kde {
namespace {

using linux_backend::KeyAction;

std::optional<linux_backend::CurrentKeymap> keymap()
{
    xkb_keymap* keymap = kwinKeymap();
    if (!keymap)
        return std::nullopt;
    return linux_backend::CurrentKeymap{keymap, kwinGroup()};
}

// In one batch, out without waiting; keysHandled waits until KWin has handled them.
bool send(std::span<const KeyAction> actions)
{
    std::vector<KeyPress> keys;
    keys.reserve(actions.size());
    for (const KeyAction& action : actions)
        keys.push_back({action.code, action.down});
    return sendKeys(keys);
}

// Readies fake input before the keymap is compiled; what fails shows at the first key.
std::optional<std::string> prepare()
{
    prepareFakeInput();
    return std::nullopt;
}

constexpr linux_backend::KeySender KDE_KEYS{
    prepare,
    keymap,
    send,
    keysHandled,
    wayland::compositorFd,
    "cannot type U+%04X: no key of the keyboard layout types it\n",
    "cannot type: KWin gave no keymap\n",
    "typing stopped: KWin's fake input took no more keys (KWin stopped answering, or no guardian could watch them)\n",
    0,
    true,
};

bool offered() { return fakeInputOffered(); }

// KWin tells a client the modifiers only while it has the focus.
linux_backend::ModifierKeys heldModifiers() { return 0; }

} // namespace

const linux_backend::KeyboardCalls KDE_KEYBOARD =
    linux_backend::typistKeyboard<KDE_KEYS>(offered, offered, heldModifiers, wayland::compositorBroken);

} // namespace platform::kde
