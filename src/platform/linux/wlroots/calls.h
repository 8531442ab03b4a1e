#pragma once
// The wlroots half of the backend's window-system interface (compositors that offer the virtual
// keyboard): one table per service, each defined in the wlroots/ file of the service's name.

#include <optional>
#include <string>

#include "platform/linux/window_system_calls.h"

namespace platform::wlroots {

extern const linux_backend::KeyboardCalls WLROOTS_KEYBOARD;
extern const linux_backend::ApplicationCalls WLROOTS_APPLICATIONS;
extern const linux_backend::SessionCalls WLROOTS_SESSION;
extern const linux_backend::WindowServerCalls WLROOTS_WINDOW_SERVER;
extern const linux_backend::HotKeyCalls WLROOTS_HOT_KEYS;
extern const linux_backend::InputSourceCalls WLROOTS_INPUT_SOURCES;

// Why sway's hot keys could not be had, as found when they failed; nothing before.
std::optional<std::string> swayHotKeysFailure();
// Why a wlroots compositor cannot serve a need; see windowSystemRefusal.
std::optional<std::string> refusal(WindowSystemNeed need);

} // namespace platform::wlroots
