// Not yet on X: no virtual desktops.
#include "platform/window_server.h"

namespace platform {

std::int32_t mainConnectionId() { return 0; }
std::optional<Value> copySpacesForWindows(std::int32_t, std::uint32_t, std::int64_t) { return std::nullopt; }
std::optional<Value> copyManagedDisplaySpaces(std::int32_t) { return std::nullopt; }

} // namespace platform
