#pragma once
// The KDE Plasma half of the backend's window-system interface (KWin on Wayland): one table per
// service, each defined in the kde/ file of the service's name.

#include "platform/linux/window_system_calls.h"

namespace platform::kde {

extern const linux_backend::KeyboardCalls KDE_KEYBOARD;
extern const linux_backend::ApplicationCalls KDE_APPLICATIONS;
extern const linux_backend::SessionCalls KDE_SESSION;
extern const linux_backend::WindowServerCalls KDE_WINDOW_SERVER;
extern const linux_backend::HotKeyCalls KDE_HOT_KEYS;
extern const linux_backend::InputSourceCalls KDE_INPUT_SOURCES;

// Why KWin cannot serve a need, as a line for standard error; see windowSystemRefusal.
std::optional<std::string> refusal(WindowSystemNeed need);

} // namespace platform::kde
