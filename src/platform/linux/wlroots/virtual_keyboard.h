#pragma once
// Synthetic input on a wlroots compositor: a virtual keyboard of the helper's own, with a
// keymap of its own (the user's keys, and the characters they lack on spare keycodes).
//
// Every batch of requests that goes out leaves no key and no modifier held: a key goes down and
// up in the same batch, and the modifiers are put back to none before it ends. The compositor
// reads a batch whole, so however the helper ends, even by SIGKILL, nothing stays held.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace platform::wlroots {

// True when the compositor offers the virtual keyboard and still answers.
bool keyboardOffered();
// Sets up the keymap for the whole text that the coming typeText calls will type.
void prepareText(std::u16string_view units);
// Types a piece of the announced text; false when the compositor could not be reached.
bool typeText(std::u16string_view units);
// Presses and releases the key at a position of the US key table with the flags' modifiers;
// a Control chord of a letter presses the key that has the letter. False when the compositor
// could not be reached.
bool typeChord(KeyCode key, CGEventFlags flags);

} // namespace platform::wlroots
