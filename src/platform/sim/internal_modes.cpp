#include "platform/internal_modes.h"

namespace platform {

// The simulated world starts no process of its own.
std::optional<int> runInternalMode(int, char**) { return std::nullopt; }

} // namespace platform
