#pragma once
// Keys that this process holds down on the X server through XTEST. Every key pressed here is
// counted, so that a key pressed for two reasons is let go only when both are done, and
// whatever is still down when the process exits is let go then. The guardian learns of every
// key, so that none stays down when the process is killed.

#include <cstdint>

namespace platform::x11 {

// Presses a key, or only counts it when this process already holds it.
void pressKey(std::uint8_t keycode);
// Drops one count of a key that this process holds; releases it at the last. A key that this
// process does not hold is left alone.
void releaseKey(std::uint8_t keycode);
// True when this process holds the key.
bool holdsKey(std::uint8_t keycode);
// Releases every key that this process holds, and sends the releases.
void releaseAllKeys();
// Tells the guardian of the releases sent so far; called once a round trip has shown that the
// server handled them.
void confirmReleases();

} // namespace platform::x11
