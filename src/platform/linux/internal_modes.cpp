#include "platform/internal_modes.h"

namespace platform {

// The guardian is a fork of the running helper here, never a fresh start of the executable.
std::optional<int> runInternalMode(int, char**) { return std::nullopt; }

} // namespace platform
