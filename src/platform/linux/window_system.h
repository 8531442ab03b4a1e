#pragma once
// The session layer: which window system this run works on, chosen once, at the first question,
// and with it the calls of that window system (window_system_calls.h).
//
// A reachable Wayland compositor wins over DISPLAY: under Wayland, DISPLAY names Xwayland, which
// sees only X windows. KORVANE_SESSION=wayland or KORVANE_SESSION=x11 forces one of the two.

#include <optional>
#include <string>

namespace platform::linux_backend {

enum class WindowSystem {
    none,     // neither a compositor nor an X server is named
    x11,      // the X server of DISPLAY
    wayland,  // a compositor that offers the virtual keyboard (wlroots)
    kde,      // KWin (KDE Plasma): fake input, its window list, KDE's shortcut service
    // A compositor without a virtual keyboard (GNOME, weston): synthetic input goes through
    // Xwayland, and only while an application's X window holds the focus.
    waylandThroughX11,
    // GNOME's mutter, whose remote-desktop interface answers on the session bus: input through
    // a remote-desktop session, applications through the accessibility bus.
    gnome,
};

// What the choice reads of the environment; absent variables are empty.
struct SessionEnvironment {
    std::string forced;          // KORVANE_SESSION
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string runtimeDir;      // XDG_RUNTIME_DIR
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string display;         // DISPLAY
};

// The compositor socket to try, in the order of the rule: WAYLAND_DISPLAY (a name in
// XDG_RUNTIME_DIR, or a path), else wayland-0 when the session says it is Wayland (or Wayland
// is forced). Nothing when X11 is forced or no socket is named.
std::optional<std::string> waylandSocketPath(const SessionEnvironment& environment);
// True when X11 may be tried: DISPLAY is set and Wayland is not forced.
bool x11Named(const SessionEnvironment& environment);

// The window system of this run; the first call chooses it, connecting to the compositor.
WindowSystem windowSystem();

} // namespace platform::linux_backend
