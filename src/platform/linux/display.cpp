/*
 * Opens one xcb connection to the X server named by DISPLAY, on the first call that needs it, and
 * gives that connection, its screen and its extension flags to each later caller. All of it sits
 * in one static record inside display(), which the functions below go through. The outcome of the
 * first attempt is final: after a failure the connection stays null and no later call tries again.
 */
#include "platform/linux/display.h"

#include <cstdlib>

#include "platform/linux/xcb_xkb.h"
#include <xcb/xtest.h>

namespace platform::linux_backend {
namespace {

struct Display {
    bool tried = false;
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    bool xtest = false;
    bool xkb = false;
};

// Asks once for the two input extensions; XKB must be negotiated before any of its requests.
void probeExtensions(Display& state)
{
    // Both queries are sent before either answer is awaited, so the two extensions cost one round
    // trip.
    xcb_prefetch_extension_data(state.connection, &xcb_test_id);
    xcb_prefetch_extension_data(state.connection, &xcb_xkb_id);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(state.connection, &xcb_test_id);
    state.xtest = xtest && xtest->present;
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(state.connection, &xcb_xkb_id);
    if (!xkb || !xkb->present)
        return;
    xcb_xkb_use_extension_cookie_t cookie =
        xcb_xkb_use_extension(state.connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
    xcb_xkb_use_extension_reply_t* reply = xcb_xkb_use_extension_reply(state.connection, cookie, nullptr);
    state.xkb = reply && reply->supported;
    std::free(reply);
}

Display& display()
{
    static Display state;
    if (state.tried)
        return state;
    // Set before anything can fail, so each early return below is remembered too.
    state.tried = true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return state;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    // xcb_connect reports failure through an error state on the object it returns, and that object
    // still has to be released.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return state;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from the display name: ":0.1" gives 1, so the iterator steps once.
    // If the screens run out first, the screen stays null.
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    state.connection = connection;
    state.screen = it.rem ? it.data : nullptr;
    probeExtensions(state);
    return state;
}

} // namespace

xcb_connection_t* displayConnection() { return display().connection; }
xcb_screen_t* displayScreen() { return display().screen; }

xcb_window_t rootWindow()
{
    xcb_screen_t* screen = displayScreen();
    return screen ? screen->root : XCB_NONE;
}

bool hasXTest() { return display().connection && display().xtest; }
bool hasXkb() { return display().connection && display().xkb; }

bool syncDisplay()
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return false;
    // GetInputFocus is the cheapest request with a reply; its reply comes after every earlier
    // request has been handled.
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(reply);
    return reply != nullptr;
}

bool displayBroken()
{
    xcb_connection_t* connection = display().connection;
    // A display that never opened has no connection and so does not count as broken.
    return connection && xcb_connection_has_error(connection);
}

// TODO(faults): arm the limit.
ServerWaitLimit::ServerWaitLimit() = default;
ServerWaitLimit::~ServerWaitLimit() = default;

} // namespace platform::linux_backend
