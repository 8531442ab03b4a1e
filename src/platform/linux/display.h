#pragma once
// The one connection to the X server that the Linux backend shares between its services.

#include <xcb/xcb.h>

namespace platform::linux_backend {

// The connection to the display named by DISPLAY, opened on first use; null when no X server
// can be reached. It stays open until the process ends.
xcb_connection_t* displayConnection();
// The default screen of that connection; null without one.
xcb_screen_t* displayScreen();

} // namespace platform::linux_backend
