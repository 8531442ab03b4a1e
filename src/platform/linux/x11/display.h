#pragma once
// The one connection to the X server that the Linux backend shares between its services.

#include <cstdint>

#include <xcb/xcb.h>

#include "platform/linux/acting.h"

namespace platform::x11 {

// Lets this run open DISPLAY: the table of ways calls it when the run works through X, saying
// whether the X server is Xwayland under a compositor that offers no virtual keyboard.
void allowDisplay(bool underCompositor);
// True when the X server is such an Xwayland: its input focus says where keys go only while it
// names an application's window.
bool displayUnderCompositor();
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
// pause after it is a real gap between the events already posted. False when the connection
// is broken or the server did not answer in time.
bool syncDisplay();

// The next event from the server, or null when none has come in (it does not wait). Every
// reader of events takes them from here, so that none of them hides a change of the keyboard
// mapping from mappingChangesSeen.
xcb_generic_event_t* pollEvent();
// The same, waiting for the next event; null once the connection is broken.
xcb_generic_event_t* waitForEvent();
// How many changes of the keyboard mapping (core MappingNotify, XKB map and new-keyboard
// notifications) have come in so far, counting every event that XCB has read; the events stay
// for pollEvent.
std::uint64_t mappingChangesSeen();

// The connection, for a request that acts (synthetic input): what is known of windows is
// dropped first. Null without a display.
xcb_connection_t* actingConnection();

// True once the connection has failed: the server went away, or a wait on it passed the limit.
bool displayBroken();
// Bounds every wait on the server while it is in scope (nested scopes share the outermost
// limit): when the limit passes, the connection is shut down, so that the blocked call
// returns and every later call on the connection fails at once.
struct ServerWaitLimit {
    ServerWaitLimit();
    ~ServerWaitLimit();
    ServerWaitLimit(const ServerWaitLimit&) = delete;
    ServerWaitLimit& operator=(const ServerWaitLimit&) = delete;
};

// Lifts the limit while in scope, for a wait on another client rather than on the server (a
// client's answer to a ping, which a starved client gives late): waits on the server inside it
// are bounded by limits of their own, and the limit of the scope around starts afresh after it.
struct ClientWaitScope {
    ClientWaitScope();
    ~ClientWaitScope();
    ClientWaitScope(const ClientWaitScope&) = delete;
    ClientWaitScope& operator=(const ClientWaitScope&) = delete;

private:
    int outerDepth;
};

} // namespace platform::x11
