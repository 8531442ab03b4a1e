#pragma once
// The executable of a process, as every way reports it for an application.

#include <optional>
#include <string>

#include "platform/applications.h"

namespace platform::linux_backend {

// The path that /proc/<pid>/exe names; nothing when it cannot be read (another user's process,
// one that has ended) or does not fit a path.
std::optional<std::string> executablePath(Pid pid);

} // namespace platform::linux_backend
