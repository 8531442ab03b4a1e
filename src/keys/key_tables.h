#pragma once
// The key-name table and the modifier keys, in macOS virtual key codes.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/keyboard.h"

namespace korvane {

using platform::CGEventFlags;
using platform::KeyCode;

inline constexpr KeyCode VK_C = 8;
inline constexpr KeyCode VK_V = 9;

struct ModifierKey {
    CGEventFlags flag;
    KeyCode key;
};

// The key that produces each modifier flag, in the order chords press them.
inline constexpr std::array<ModifierKey, 4> MODIFIER_KEYS{{
    {platform::kCGEventFlagMaskCommand, 55},
    {platform::kCGEventFlagMaskControl, 59},
    {platform::kCGEventFlagMaskAlternate, 58},
    {platform::kCGEventFlagMaskShift, 56},
}};

struct NamedKey {
    std::string_view name;
    KeyCode code;
};

extern const std::array<NamedKey, 103> ANSI_KEY_CODES;

// The code of a key name; exact and case-sensitive (callers normalise first).
std::optional<KeyCode> lookupKeyCode(std::string_view name);

} // namespace korvane
