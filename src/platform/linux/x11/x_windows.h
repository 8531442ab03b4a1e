#pragma once
// The managed windows of the X display as the window manager publishes them (EWMH).
//
// Answers are kept and given again until this process acts (see actionCount in display.h):
// one report asks the same questions of the same windows several times, and each round trip
// waits behind a client that is busy redrawing.

#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include "platform/linux/x11/x_properties.h"

namespace platform::x11 {

// The client windows that the window manager manages, oldest first (_NET_CLIENT_LIST).
std::vector<xcb_window_t> clientWindows();
// The same windows bottom to top (_NET_CLIENT_LIST_STACKING); absent without that property.
std::optional<std::vector<xcb_window_t>> stackedClientWindows();
// The top-level client window (the one with WM_STATE) that holds a window, or the window
// itself when no client is found around it.
std::optional<xcb_window_t> clientWindowOf(xcb_window_t window);
// The window that holds the keyboard input focus itself; absent when the focus is on no window.
std::optional<xcb_window_t> inputFocusWindow();
// The client window that holds the keyboard input focus; absent when the focus is on no window.
std::optional<xcb_window_t> focusedClientWindow();
// What the window manager and the server say of where keyboard input goes, asked together.
struct FocusFacts {
    std::optional<xcb_window_t> active;                // _NET_ACTIVE_WINDOW
    std::optional<xcb_window_t> focus;                 // the input focus window itself
    std::optional<std::vector<xcb_window_t>> clients;  // _NET_CLIENT_LIST
};
FocusFacts focusFacts();

// What a window says of itself; read for many windows with one round trip.
struct WindowFacts {
    bool exists = false;      // false when the window is gone
    bool mapped = false;
    bool hasWmState = false;  // a client marked it as its top-level window
    bool hasClassBytes = false;
    std::optional<WindowClass> windowClass;
    std::optional<std::int32_t> pid;
    std::optional<std::vector<std::uint32_t>> types;   // _NET_WM_WINDOW_TYPE
    std::optional<std::vector<std::uint32_t>> states;  // _NET_WM_STATE
    xcb_window_t parent = XCB_NONE;                    // XCB_NONE for the root or a window gone
    std::vector<xcb_window_t> children;                // bottom to top
};
// Asks in one round trip for the windows whose facts are not known yet.
std::vector<WindowFacts> windowFacts(const std::vector<xcb_window_t>& windows);

// True when the window is an application's: one that the window manager manages (listed in
// _NET_CLIENT_LIST), or without such a list one that a client marked as its own (WM_STATE or
// a WM_CLASS). The window manager's own windows and windows that are gone are not.
bool isApplicationWindow(xcb_window_t window, const WindowFacts& facts, const std::optional<std::vector<xcb_window_t>>& clients);

} // namespace platform::x11
