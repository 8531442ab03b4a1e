#pragma once
// The current keyboard layout's key-layout data and its translation with modifier keys held,
// shared by the layout queries (input_sources.cpp) and the keyboard events (keyboard.cpp).
// Backend-private; portable code never includes it.

#include <Carbon/Carbon.h>

#include "platform/input_sources.h"
#include "platform/macos/core_foundation.h"

namespace platform {

// The layout source, and its key-layout data object retained for as long as the bytes are used
// (the property belongs to the source; the extra reference only keeps it alive alongside).
struct KeyboardLayout {
    macos::CFOwned<TISInputSourceRef> source;
    macos::CFOwned<CFDataRef> data;
    const UCKeyboardLayout* bytes = nullptr;
};

} // namespace platform

namespace platform::macos {

// The ASCII-capable layout that the user used last (the one that AppKit matches shortcuts with
// while a layout without Latin letters is current; the current layout itself when that one is
// ASCII-capable); empty as copyCurrentKeyboardLayout.
KeyboardLayoutRef copyAsciiCapableKeyboardLayout();

// Translates a key pressed down with these Carbon modifier keys held (the modifier mask shifted
// right by 8 bits, as UCKeyTranslate takes it), with dead-key processing off and an empty
// dead-key state, into at most 4 UTF-16 code units.
KeyTranslation translateKeyWithModifiers(const KeyboardLayout& layout, KeyCode key, UInt32 modifierKeyState,
                                         std::uint32_t keyboardType);

} // namespace platform::macos
