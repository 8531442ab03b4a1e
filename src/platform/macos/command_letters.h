#pragma once
// The key that a Command or Control chord of a letter presses. Shortcuts are matched by what the
// key types with the chord's modifier held, and a terminal sends the control character of what
// the key types with Control, so on a layout that moves the letters (Dvorak, Colemak, AZERTY, ...)
// the key at the US position of V with Command, or of C with Control, is another shortcut or
// none (Control+J on Dvorak: a newline). Backend-private.

#include "platform/keyboard.h"

namespace platform::macos {

// For the key at the US position of a letter, pressed with these modifiers: with Command held,
// the key that types that letter with Command; else, with Control held, the key that types the
// letter, or its control character, with Control. The current layout is searched first, then,
// when no key of it does (a Cyrillic, Greek or Hebrew layout), the ASCII-capable layout that
// AppKit matches shortcuts with; in each the US position itself whenever it does (the US
// layouts, and the "⌘ QWERTY" variants, which switch to QWERTY with Command), else the lowest
// key code that does. The US position when no key types the letter or no layout can be read.
// Any other key, and a chord without Command or Control, is answered unchanged.
KeyCode chordKeyForLetter(KeyCode key, CGEventFlags modifiers);

} // namespace platform::macos
