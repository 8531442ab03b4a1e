// Spaces on a wlroots compositor are sway's workspaces, numbered as sway numbers them.
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/windows.h"

namespace platform::wlroots {

const linux_backend::WindowServerCalls WLROOTS_WINDOW_SERVER{copySpacesForWindow, copyManagedDisplaySpaces};

} // namespace platform::wlroots
