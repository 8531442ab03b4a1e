#pragma once
// The Wayland half of the backend's window-system interface (compositors that offer the virtual
// keyboard): one table per service, each defined in the wayland/ file of the service's name.

#include "platform/linux/window_system_calls.h"

namespace platform::wayland {

extern const linux_backend::KeyboardCalls WAYLAND_KEYBOARD;
extern const linux_backend::ApplicationCalls WAYLAND_APPLICATIONS;
extern const linux_backend::SessionCalls WAYLAND_SESSION;
extern const linux_backend::WindowServerCalls WAYLAND_WINDOW_SERVER;
extern const linux_backend::HotKeyCalls WAYLAND_HOT_KEYS;
extern const linux_backend::InputSourceCalls WAYLAND_INPUT_SOURCES;

} // namespace platform::wayland
