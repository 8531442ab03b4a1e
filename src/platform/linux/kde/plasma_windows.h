#pragma once
// KWin's list of windows and its virtual desktops, as it tells them to a program it trusts with
// the window list (org_kde_plasma_window_management): what --frontmost, --window-spaces and
// the STATE line ask of the window system.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/applications.h"

namespace platform::kde {

struct PlasmaWindow {
    // KWin's number for the window in its window list (one counter for all clients).
    std::uint32_t id = 0;
    std::string title;
    std::string appId;        // the desktop file name KWin found for it, else the app id
    std::string resourceName; // an X window's WM_CLASS instance
    std::optional<Pid> pid;
    bool active = false;
    bool onAllDesktops = false;
    std::vector<std::string> desktops; // the ids of the desktops it is on
};

struct PlasmaState {
    std::vector<PlasmaWindow> windows;  // in the order KWin listed them
    std::vector<std::uint32_t> stacking; // window ids from the bottom to the top
    std::vector<std::string> desktops;  // desktop ids, in KWin's order
};

// True when KWin offers this program the window list.
bool windowListOffered();
// The windows as KWin tells them now, read again only after this run has acted; nothing when
// KWin offers no window list or stopped answering.
const std::optional<PlasmaState>& plasmaState();

} // namespace platform::kde
