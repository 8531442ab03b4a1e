#pragma once
// The GNOME half of the backend's window-system interface (mutter on Wayland): input through
// mutter's remote-desktop session, applications through the accessibility bus; one table per
// service, each defined in the gnome/ file of the service's name.

#include <optional>
#include <string>

#include "platform/linux/window_system_calls.h"

namespace platform::gnome {

extern const linux_backend::KeyboardCalls GNOME_KEYBOARD;
extern const linux_backend::ApplicationCalls GNOME_APPLICATIONS;
extern const linux_backend::SessionCalls GNOME_SESSION;
extern const linux_backend::WindowServerCalls GNOME_WINDOW_SERVER;
extern const linux_backend::HotKeyCalls GNOME_HOT_KEYS;
extern const linux_backend::InputSourceCalls GNOME_INPUT_SOURCES;

// True when mutter's remote-desktop interface answers on the session bus (remote_desktop.h).
bool offersRemoteDesktop();
// True once --window-spaces has asked for a window's workspaces (window_server.cpp), so that
// its refusal says why there are none.
bool workspacesAsked();
// Why GNOME cannot serve a need; see windowSystemRefusal.
std::optional<std::string> refusal(WindowSystemNeed need);

} // namespace platform::gnome
