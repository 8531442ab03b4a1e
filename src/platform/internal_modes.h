#pragma once
// Runs of the helper's own executable that a backend starts for itself, never a command.

#include <optional>

namespace platform {

// Runs this process as one of the backend's internal processes when the arguments name one;
// answers the status to end with, or nothing for an ordinary run (on most backends, always).
std::optional<int> runInternalMode(int argc, char** argv);

} // namespace platform
