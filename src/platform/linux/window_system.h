#pragma once
// The choice of the way this run works with the window system: one table of ways, read once at
// the first question, each row saying how its way is detected and which tables serve keys,
// windows, hot keys and the release watch (window_system_calls.h).
//
// A reachable Wayland compositor wins over DISPLAY: under Wayland, DISPLAY names Xwayland, which
// sees only X windows. KORVANE_SESSION=wayland or KORVANE_SESSION=x11 forces one of the two.

#include <optional>
#include <string>

namespace platform::linux_backend {

// The ways of working with a window system, one row each of the table in window_system.cpp.
enum class Way {
    none,      // neither a compositor nor an X server is named
    x11,       // the X server of DISPLAY
    wlroots,   // a compositor that offers the virtual keyboard (sway and other wlroots ones)
    kde,       // KWin (KDE Plasma): fake input, its window list, KDE's shortcut service
    // GNOME's mutter, whose remote-desktop interface answers on the session bus: input through
    // a remote-desktop session, applications through the accessibility bus.
    gnome,
    // A compositor that offers a client no way to post keys (weston, a GNOME without remote
    // desktop): input through a kernel keyboard of the run's own when /dev/uinput may be
    // written, else through Xwayland, and only while an application's X window has the focus.
    xwaylandInput,
};

// What the choice reads of the environment; absent variables are empty.
struct WayEnvironment {
    std::string forced;          // KORVANE_SESSION
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string runtimeDir;      // XDG_RUNTIME_DIR
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string display;         // DISPLAY
};

// The compositor socket to try, in the order of the rule: WAYLAND_DISPLAY (a name in
// XDG_RUNTIME_DIR, or a path), else wayland-0 when the session says it is Wayland (or Wayland
// is forced). Nothing when X11 is forced or no socket is named.
std::optional<std::string> waylandSocketPath(const WayEnvironment& environment);
// True when X11 may be tried: DISPLAY is set and Wayland is not forced.
bool x11Named(const WayEnvironment& environment);

// The way of this run; the first call chooses it, connecting to the compositor.
Way chosenWay();

} // namespace platform::linux_backend
