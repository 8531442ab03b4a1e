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

#include "platform/linux/window_system_calls.h"

namespace platform::wlroots {

// True when the compositor offers the virtual keyboard and still answers.
bool keyboardOffered();
// Sets up the keymap for the whole text whose pieces come next.
linux_backend::KeyOutcome beginText(std::u32string_view text);
// Types the begun text's characters up to end.
linux_backend::KeyOutcome typeText(std::size_t end);
// Presses and releases the chord's key with its modifiers; a Control chord of a letter presses
// the key that has the letter. False when the compositor could not be reached.
bool typeChord(const linux_backend::Chord& chord);

} // namespace platform::wlroots
