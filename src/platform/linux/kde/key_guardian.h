#pragma once
// KWin keeps the keys of a fake input device down when the program that pressed them dies
// (measured on Plasma 5.27: Shift held by a client killed with SIGKILL stays in effect for
// every later key). So the first time a run presses keys it forks a guardian; when the helper
// is gone, however it ended, the guardian connects to KWin, lets go of the keys that may still
// be down through a fake input device of its own, and ends.

#include <cstdint>
#include <span>

namespace platform::kde {

// Tells the guardian, starting it on first need, the keys that may be down from now on; false
// when it cannot be started. fd is the helper's connection to KWin, fakeInputName the registry
// name of the fake input global.
bool guardKeys(int fd, std::uint32_t fakeInputName, std::span<const std::uint16_t> mayBeDown);
// Starts the guardian now, before a key is known (forking is cheaper before the run builds its
// tables, and it runs while KWin makes the device); false when it cannot be started.
bool startKeyGuardian(int fd, std::uint32_t fakeInputName);

} // namespace platform::kde
