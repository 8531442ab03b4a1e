#pragma once
// Where the macOS virtual key codes of the key table sit on a PC keyboard under Linux.

#include <cstdint>
#include <optional>

#include "platform/keyboard.h"

namespace platform::linux_backend {

// The X keycode (the evdev code plus 8) of the physical key at the position that a macOS
// virtual key code names; 0 when that position has no key here. The Command key (55) is the
// left Control key, as CommandOrControl means on Linux.
std::uint8_t xKeycodeForKey(KeyCode key);
// The letter that the US layout has at the key's position, lower case; nothing for other keys.
std::optional<char32_t> usLetterAt(KeyCode key);
// True for the positions of the modifier keys (Command, Shift, Option, Control).
bool isModifierPosition(KeyCode key);
// The flag that a modifier key's position (left or right) stands for when it goes down as a key
// of its own: Command and Control are both Control, as for the key codes; 0 for other keys.
CGEventFlags modifierFlagAt(KeyCode key);

} // namespace platform::linux_backend
