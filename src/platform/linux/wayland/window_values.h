#pragma once
// What the compositors say of their windows in the seam's shapes, whichever compositor
// tells of them: a window's entry in the window list, the desktops of the display, the name of
// an app id's desktop entry.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/applications.h"
#include "platform/value.h"

namespace platform::wayland {

// A window's entry in the window list (see session.h): its number, layer 0, its process when
// known.
Value windowListEntry(std::int64_t window, std::optional<Pid> pid);
// The managed display spaces (see window_server.h): one display with these desktop numbers.
Value displaySpaces(std::span<const std::int64_t> numbers);
// The Name of the desktop entry of an app id, when one is installed.
std::optional<std::string> desktopEntryNameOf(const std::string& appId);

} // namespace platform::wayland
