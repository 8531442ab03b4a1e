#pragma once
// The managed windows of the X display as the window manager publishes them (EWMH).

#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace platform::linux_backend {

// The client windows that the window manager manages, oldest first (_NET_CLIENT_LIST).
std::vector<xcb_window_t> clientWindows();
// The same windows bottom to top (_NET_CLIENT_LIST_STACKING); absent without that property.
std::optional<std::vector<xcb_window_t>> stackedClientWindows();
// The window that the window manager marks active; absent when none is.
std::optional<xcb_window_t> activeWindow();
// The top-level client window (the one with WM_STATE) that holds a window, or the window
// itself when no client is found around it.
std::optional<xcb_window_t> clientWindowOf(xcb_window_t window);
// The client window that holds the keyboard input focus; absent when the focus is on no window.
std::optional<xcb_window_t> focusedClientWindow();
// True when the window is an application's: one that the window manager manages (listed in
// _NET_CLIENT_LIST), or without such a list one that a client marked as its own (WM_STATE or
// a WM_CLASS). The window manager's own windows and windows that are gone are not.
bool isApplicationWindow(xcb_window_t window);
// True when the window is mapped (viewable or at least mapped).
bool isMapped(xcb_window_t window);

} // namespace platform::linux_backend
