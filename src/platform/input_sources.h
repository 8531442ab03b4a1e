#pragma once
// Text input sources and key translation on the current keyboard layout.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/keyboard.h"

namespace platform {

// The key-layout data of the current keyboard layout, held for as long as the handle lives;
// each backend defines it.
struct KeyboardLayout;
void releaseKeyboardLayout(KeyboardLayout* layout);
struct KeyboardLayoutRelease {
    void operator()(KeyboardLayout* layout) const noexcept { releaseKeyboardLayout(layout); }
};
using KeyboardLayoutRef = std::unique_ptr<KeyboardLayout, KeyboardLayoutRelease>;

// The layout currently in use; empty when there is no layout source, it has no key-layout
// data, or the data has no bytes. Asked anew on every call.
KeyboardLayoutRef copyCurrentKeyboardLayout();

// The keyboard type of the current keyboard (8 bits on the platform, widened).
std::uint32_t keyboardType();

struct KeyTranslation {
    std::int32_t status = 0; // 0 on success
    std::u16string text;     // the code units written, at most 4
};
// Translates a key pressed down with no modifier held and dead-key processing off, starting
// from an empty dead-key state, into at most 4 UTF-16 code units.
KeyTranslation translateKeyCode(const KeyboardLayout& layout, KeyCode key, std::uint32_t keyboardType);

// The identifier of the currently selected keyboard input source, if there is one.
std::optional<std::string> currentInputSourceId();
// The identifier of the currently selected keyboard input source when it is an input method
// (or one of its modes) that translates the key events it is sent, whatever text they carry;
// nothing when it is a plain keyboard layout, or when the backend cannot tell.
std::optional<std::string> currentInputMethodId();

} // namespace platform
