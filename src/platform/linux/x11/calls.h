#pragma once
// The X11 half of the backend's window-system interface: one table per service, each defined
// in the x11/ file of the service's name.

#include <optional>
#include <string>

#include "platform/linux/window_system_calls.h"

namespace platform::x11 {

extern const linux_backend::KeyboardCalls X11_KEYBOARD;
extern const linux_backend::ApplicationCalls X11_APPLICATIONS;
extern const linux_backend::SessionCalls X11_SESSION;
extern const linux_backend::WindowServerCalls X11_WINDOW_SERVER;
extern const linux_backend::HotKeyCalls X11_HOT_KEYS;
extern const linux_backend::InputSourceCalls X11_INPUT_SOURCES;

// True when keys posted through XTEST reach the window the user is in.
bool x11InputReachesFocus();
// Why X cannot serve the need; nothing when it can.
std::optional<std::string> x11Refusal(WindowSystemNeed need);

} // namespace platform::x11
