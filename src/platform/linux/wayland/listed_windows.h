#pragma once
// What every compositor's window list answers alike, whatever else its windows carry: a window
// found by its number, the window that counts as a process's focused one, a window's title and
// the application behind it. A list's window type has `id`, `pid` (optional) and `title`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/applications.h"
#include "platform/linux/executable_path.h"
#include "platform/linux/wayland/window_values.h"

namespace platform::wayland {

template <class Window>
const Window* findListedWindow(const std::vector<Window>& windows, std::int64_t id)
{
    for (const Window& window : windows)
        if (window.id == id)
            return &window;
    return nullptr;
}

// The focused window when the process owns it, else its first window in the list. A process
// that is not known (the compositor names none) has only the focused window, when that names
// no process either.
template <class Window>
std::optional<std::int64_t> focusedListedWindowOf(const Window* focused, const std::vector<Window>& windows, Pid pid)
{
    if (pid <= 0)
        return focused && !focused->pid ? std::optional<std::int64_t>(focused->id) : std::nullopt;
    if (focused && focused->pid == pid)
        return focused->id;
    for (const Window& window : windows)
        if (window.pid == pid)
            return window.id;
    return std::nullopt;
}

template <class Window>
std::optional<std::string> listedWindowTitle(const Window* window)
{
    if (!window || window->title.empty())
        return std::nullopt;
    return window->title;
}

// The application of a window: its app id, the Name of that id's desktop entry, its executable.
inline RunningApplication applicationOfListedWindow(const std::string& appId, std::optional<Pid> pid)
{
    RunningApplication application;
    application.processIdentifier = pid.value_or(0);
    if (!appId.empty()) {
        application.bundleIdentifier = appId;
        application.localizedName = desktopEntryNameOf(appId).value_or(appId);
    }
    if (pid)
        application.bundlePath = linux_backend::executablePath(*pid);
    return application;
}

} // namespace platform::wayland
