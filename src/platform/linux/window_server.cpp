// Spaces are the window system's virtual desktops: EWMH desktops on X, workspaces on sway.
#include "platform/window_server.h"

#include "platform/linux/window_system_calls.h"

namespace platform {

std::int32_t mainConnectionId() { return 0; }

std::optional<Value> copySpacesForWindows(std::int32_t, std::uint32_t, std::int64_t windowNumber)
{
    return linux_backend::windowSystemCalls().windowServer->spacesForWindow(windowNumber);
}

std::optional<Value> copyManagedDisplaySpaces(std::int32_t)
{
    return linux_backend::windowSystemCalls().windowServer->displaySpaces();
}

} // namespace platform
