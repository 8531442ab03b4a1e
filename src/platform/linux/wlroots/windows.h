#pragma once
// Windows, applications and workspaces on a wlroots compositor, from sway's IPC: what
// --frontmost, --window-spaces and the STATE line ask of the window system.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/applications.h"
#include "platform/value.h"

namespace platform::wlroots {

// The application of the focused window: its app id and the Name of the app id's desktop
// entry (an Xwayland window: its WM_CLASS class and instance, as on X11), its executable.
std::optional<RunningApplication> frontmostApplication();
// The application of a process that has a window.
std::optional<RunningApplication> runningApplication(Pid pid);
// The window of a process that counts as its focused one: the focused window when the process
// owns it, else its first window.
std::optional<std::int64_t> focusedWindowOf(Pid pid);
// The process of the focused window.
std::optional<Pid> focusedPid();
// Whether the focused window is an X client's (through Xwayland); nothing when it is not known.
std::optional<bool> focusedWindowIsX();
std::optional<std::string> windowTitle(std::int64_t window);
std::optional<Pid> windowPid(std::int64_t window);
// In the shapes of the seam's window list and Spaces (see session.h and window_server.h).
std::optional<Value> copyWindowList();
std::optional<Value> copySpacesForWindow(std::int64_t window);
std::optional<Value> copyManagedDisplaySpaces();
// Why the windows cannot be read at all; nothing when they can (an empty list included).
std::optional<std::string> windowsRefusal();

} // namespace platform::wlroots
