#pragma once
// Where the macOS virtual key codes of the key table sit on a PC keyboard under Windows.

#include <cstdint>
#include <optional>

#include "platform/keyboard.h"

namespace platform::windows {

struct PcKey {
    std::uint16_t scanCode = 0; // set 1, without the E0 prefix
    bool extended = false;      // the E0 prefix
    std::uint8_t usVirtualKey = 0; // what the key is on the US layout
};

// The PC key at the position that a macOS virtual key code names; nothing when the position
// has no key here. The Command key (55) is the left Control key, as CommandOrControl means on
// Windows.
std::optional<PcKey> pcKeyAt(KeyCode key);
// The letter that the US layout has at the key's position, upper case; nothing for other keys.
std::optional<char16_t> usLetterAt(KeyCode key);
// The flag that a modifier key's position stands for: Command and Control are both Control.
CGEventFlags modifierFlagAt(KeyCode key);
// The RegisterHotKey modifiers (MOD_*) that a Carbon modifier mask asks for.
std::uint32_t hotKeyModifiers(std::uint32_t carbonModifiers);

} // namespace platform::windows
