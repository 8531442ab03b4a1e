// Spaces on a wlroots compositor are sway's workspaces, numbered as sway numbers them.
#include "platform/linux/wayland/calls.h"
#include "platform/linux/wayland/windows.h"

namespace platform::wayland {

const linux_backend::WindowServerCalls WAYLAND_WINDOW_SERVER{copySpacesForWindow, copyManagedDisplaySpaces};

} // namespace platform::wayland
