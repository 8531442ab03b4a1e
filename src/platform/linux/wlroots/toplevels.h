#pragma once
// The windows of a wlroots compositor from its toplevel list (zwlr_foreign_toplevel_manager_v1):
// title, app id and whether the window is active. No process and no workspace: where sway's
// IPC can be asked, it is asked instead.

#include <optional>
#include <string>
#include <vector>

namespace platform::wlroots {

struct Toplevel {
    std::string title;
    std::string appId;
    bool activated = false;
};

// Every toplevel as the compositor lists it; nothing without the list.
std::optional<std::vector<Toplevel>> listToplevels();

} // namespace platform::wlroots
