#pragma once
// The keyboard state of the X server as XKB keeps it: modifiers and group.

#include <cstdint>
#include <optional>

namespace platform::x11 {

// Core modifier masks (the real modifiers of XKB).
inline constexpr std::uint8_t SHIFT_MASK = 0x01;
inline constexpr std::uint8_t LOCK_MASK = 0x02;
inline constexpr std::uint8_t CONTROL_MASK = 0x04;
inline constexpr std::uint8_t MOD1_MASK = 0x08; // Alt

struct ModifierState {
    std::uint8_t baseMods = 0;    // held keys
    std::uint8_t latchedMods = 0;
    std::uint8_t lockedMods = 0;
    std::uint8_t mods = 0;        // the effective modifiers
    std::int16_t baseGroup = 0;
    std::int16_t latchedGroup = 0;
    std::uint8_t lockedGroup = 0;
};

// The state of the core keyboard now; absent without a display that speaks XKB.
std::optional<ModifierState> modifierState();

} // namespace platform::x11
