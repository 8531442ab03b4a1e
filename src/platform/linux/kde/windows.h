#pragma once
// Windows, applications and virtual desktops under KWin, from its window list: what
// --frontmost, --window-spaces and the STATE line ask of the window system. A window's number
// is KWin's number for it in the window list.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/applications.h"
#include "platform/value.h"

namespace platform::kde {

// The application of the active window: its desktop file name (or app id), the Name of that
// desktop entry, its executable.
std::optional<RunningApplication> frontmostApplication();
std::optional<RunningApplication> runningApplication(Pid pid);
// The window of a process that counts as its focused one: the active window when the process
// owns it, else its first window.
std::optional<std::int64_t> focusedWindowOf(Pid pid);
std::optional<Pid> focusedPid();
std::optional<std::string> windowTitle(std::int64_t window);
std::optional<Pid> windowPid(std::int64_t window);
// In the shapes of the seam's window list and Spaces (see session.h and window_server.h).
std::optional<Value> copyWindowList();
std::optional<Value> copySpacesForWindow(std::int64_t window);
std::optional<Value> copyManagedDisplaySpaces();
// Why the windows cannot be read at all; nothing when they can.
std::optional<std::string> windowsRefusal();

} // namespace platform::kde
