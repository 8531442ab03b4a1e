#pragma once
// Where the macOS virtual key codes of the key table sit on a PC keyboard under Linux.

#include <cstdint>

#include "platform/keyboard.h"

namespace platform::linux_backend {

// The X keycode (the evdev code plus 8) of the physical key at the position that a macOS
// virtual key code names; 0 when that position has no key here. The Command key (55) is the
// left Control key, as CommandOrControl means on Linux.
std::uint8_t xKeycodeForKey(KeyCode key);

} // namespace platform::linux_backend
