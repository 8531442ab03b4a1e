#pragma once
// The one connection to the X server that the Linux backend shares between its services.

#include <xcb/xcb.h>

namespace platform::linux_backend {

// The connection to the display named by DISPLAY, opened on first use; null when no X server
// can be reached. It stays open until the process ends.
xcb_connection_t* displayConnection();
// The default screen of that connection; null without one.
xcb_screen_t* displayScreen();
// The root window of the default screen; XCB_NONE without a display.
xcb_window_t rootWindow();
// True when the display is reachable and offers the XTEST extension (synthetic input).
bool hasXTest();
// True when the display is reachable and the XKB extension is set up on the connection.
bool hasXkb();
// Sends every queued request and waits until the server has handled them all, so that a
// pause after it is a real gap between the events already posted.
void syncDisplay();

} // namespace platform::linux_backend
