#pragma once
// The key that a Command chord of a letter presses. Shortcuts are matched by what the key types
// with Command held, so on a layout that moves V (Dvorak, Colemak, AZERTY, ...) the key at the
// US position of V with Command is another shortcut or none. Backend-private.

#include "platform/keyboard.h"

namespace platform::macos {

// For the key at the US position of a letter: the key that types that letter with Command held
// on the current layout. That is the US position itself whenever it does (the US layouts, and the
// "⌘ QWERTY" variants, which switch to QWERTY with Command), else the first key that does, and
// the US position again when no key types the letter or the layout cannot be read. Any other key
// is answered unchanged.
KeyCode commandKeyForLetter(KeyCode key);

} // namespace platform::macos
