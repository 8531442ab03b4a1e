#pragma once
// KWin keeps the keys of a fake input device down when the program that pressed them dies
// (measured on Plasma 5.27: Shift held by a client killed with SIGKILL stays in effect for
// every later key). So the first time a run presses keys it forks a guardian that shares its
// connection to KWin; when the helper is gone, however it ended, the guardian writes the
// releases of the keys that may still be down on that connection, and ends.

#include <cstdint>
#include <span>

namespace platform::kde {

// Tells the guardian, starting it on first need, the keys that may be down from now on; false
// when it cannot be started. fd is the connection to KWin, device the fake input's object
// number on it.
bool guardKeys(int fd, std::uint32_t device, std::span<const std::uint16_t> mayBeDown);

} // namespace platform::kde
