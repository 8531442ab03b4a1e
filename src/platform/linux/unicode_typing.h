#pragma once
// Typing text as key presses on the X server's current keyboard layout.

#include <span>

namespace platform::linux_backend {

// Types the characters of UTF-16 text, each with the key and level (plain, Shift, AltGr) that
// produce it on the current layout, or on another layout of the keymap with its group locked
// for the press, or with a spare keycode bound to it for as long as this process runs. A
// high surrogate at the end is kept and joined with the low surrogate that starts the next
// text. Line feed and carriage return type Return, tab types Tab; other control characters
// are not typed.
void typeUnicodeText(std::span<const char16_t> units);
// Drops what is known of the keymap (after the layout has been changed under us), as if this
// process had not typed yet.
void forgetTypingKeymap();

} // namespace platform::linux_backend
