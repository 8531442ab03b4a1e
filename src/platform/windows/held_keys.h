#pragma once
// Every key that the helper holds down, so that none is left pressed on any end of the run.

#include <cstdint>

namespace platform::windows {

struct PressedKey {
    std::uint8_t virtualKey = 0;
    std::uint16_t scanCode = 0;
    bool extended = false;
};

// Presses the key after recording it here and with the guardian; false when SendInput did not
// take the event.
bool pressKey(PressedKey key);
// Lets go of the key, then forgets it; false when SendInput did not take the event.
bool releaseKey(PressedKey key);
// Lets go of every key still recorded; safe on any thread (the console's control handler, the
// unhandled-exception filter).
void releaseHeldKeys();
// One key event as SendInput takes it, packed for the guardian's records.
std::uint32_t packKey(PressedKey key);
PressedKey unpackKey(std::uint32_t packed);
// Sends one key-down or key-up; false when SendInput did not take it.
bool sendKey(PressedKey key, bool keyUp);

} // namespace platform::windows
