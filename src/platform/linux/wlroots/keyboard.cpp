// Keyboard events on a wlroots compositor go out through the virtual keyboard. A key goes down
// and up at its key-down event, in one batch that leaves nothing held; the key-up has nothing
// left to send. Modifier keys of a spaced chord are carried by the flags of the chord's own key.
#include "platform/linux/key_positions.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/virtual_keyboard.h"

namespace platform::wlroots {
namespace {

bool post(const KeyboardEvent& event)
{
    if (!event.keyDown)
        return !wayland::compositorBroken();
    if (event.hasText)
        return typeText(event.text);
    if (linux_backend::isModifierPosition(event.key))
        return !wayland::compositorBroken();
    return typeChord(event.key, event.flags);
}

// The compositor tells no client which modifiers the user holds.
CGEventFlags heldFlags() { return 0; }

} // namespace

const linux_backend::KeyboardCalls WLROOTS_KEYBOARD{keyboardOffered, keyboardOffered, post, prepareText, heldFlags,
                                                    wayland::compositorBroken};

} // namespace platform::wlroots
