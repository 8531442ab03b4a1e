#pragma once
// sway's IPC (the socket that SWAYSOCK names): the windows, with their process ids, the
// workspaces, and the layout in effect on a keyboard. The foreign-toplevel protocol of wlroots
// tells neither a process nor a workspace.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/applications.h"

namespace platform::wayland {

struct SwayWindow {
    std::int64_t id = 0;                // the container id, what [con_id=N] takes
    std::optional<Pid> pid;
    std::string appId;                  // a Wayland window's app id
    std::string title;
    std::optional<std::string> xClass;  // an Xwayland window's WM_CLASS class and instance
    std::optional<std::string> xInstance;
    bool focused = false;
    std::vector<std::int64_t> workspaces; // the numbers of the workspaces it is on
};

struct SwayState {
    std::vector<SwayWindow> windows;      // the focused one first, then in the tree's order
    std::vector<std::int64_t> workspaces; // every workspace number
};

// The windows and workspaces, read with two requests; nothing without sway's IPC or when its
// answer cannot be read.
std::optional<SwayState> swayState();

// The group in effect on the first keyboard whose layouts are these (by their descriptions, in
// order), which the compositor tells only the focused client; nothing without sway's IPC or
// such a keyboard.
std::optional<std::uint32_t> swayActiveLayout(const std::vector<std::string>& layoutNames);

} // namespace platform::wayland
