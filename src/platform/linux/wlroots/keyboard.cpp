// Keyboard events on a wlroots compositor go out through the virtual keyboard. A chord's key
// goes down and up at its key-down, in one batch that leaves nothing held; its key-up has
// nothing left to send. The modifier keys of a spaced chord are carried by the chord's own key.
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/virtual_keyboard.h"

namespace platform::wlroots {
namespace {

using linux_backend::KeyOutcome;
using linux_backend::KeyResult;

KeyOutcome reached(bool done) { return {done ? KeyResult::done : KeyResult::unavailable, ""}; }

KeyOutcome chordDown(const linux_backend::Chord& chord) { return reached(typeChord(chord)); }

KeyOutcome nothingToSend(const linux_backend::Chord&) { return reached(!wayland::compositorBroken()); }

KeyOutcome modifierKey(linux_backend::ModifierKeys, bool) { return reached(!wayland::compositorBroken()); }

// The compositor tells no client which modifiers the user holds.
linux_backend::ModifierKeys heldModifiers() { return 0; }

} // namespace

const linux_backend::KeyboardCalls WLROOTS_KEYBOARD{keyboardOffered, keyboardOffered, beginText, typeText, chordDown,
                                                    nothingToSend, modifierKey, heldModifiers, wayland::compositorBroken};

} // namespace platform::wlroots
