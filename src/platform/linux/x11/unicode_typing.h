#pragma once
// Typing text as key presses on the X server's keyboard mapping.

#include <cstdint>
#include <cstddef>
#include <string_view>

#include "platform/linux/window_system_calls.h"

namespace platform::x11 {

// Prepares the typing of a whole text before its first piece is typed: lifts the modifiers
// that the user holds (they would change what the keys type), finds the key and level of every
// character in the keyboard state that clients will read the keys in, and binds every
// character that no key types to spare keycodes, as few mapping changes as the spare keycodes
// allow; keycodes kept bound by earlier texts are keys like the layout's. A text too rich for
// the spare keycodes is bound in turns, each once the client has read the keys of the turn
// before. The text is as keyboard.cpp gives it: a line break is U'\n'.
void prepareTyping(std::u32string_view text);
// Sends the key presses of the prepared text's characters up to end; after the last, the
// typing ends (see finishTyping). Nothing waits for the server here: the caller flushes and
// syncs once per piece. Fails when a character cannot be typed (no key types it and no keycode
// is free to bind it, or the keymap cannot be read): the typing stops before it and says why,
// once.
linux_backend::KeyOutcome typeUnicodeText(std::size_t end);
// Ends the typing: the group in effect before is put back, the lifted modifiers go down
// again, and the spare keycodes bound stay bound for the texts to come, recorded on the root
// window with the client that received their keys (no wait here). Also run at exit for a
// typing that stopped halfway.
void finishTyping();
// Drops what is known of the keymap (after the layout has been changed under us).
void forgetTypingKeymap();

// Chords of Control and a letter: a client that matches shortcuts by key symbol must see the
// letter. When the group in effect has the letter on some key, the key at the letter's
// position is pressed as given (keycode); else the key that has the letter in another group,
// with that group locked for the press, or a spare keycode bound to it. Answers the keycode
// pressed.
std::uint8_t pressChordLetter(std::uint32_t letterKeysym, std::uint8_t keycode);
// Lets go of the chord's key; a spare keycode bound for it stays bound and recorded.
void releaseChordLetter(std::uint8_t keycode);

} // namespace platform::x11
