#include "platform/linux/display.h"

#include <cstdlib>

namespace platform::linux_backend {
namespace {

struct Display {
    bool tried = false;
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
};

Display& display()
{
    static Display state;
    if (state.tried)
        return state;
    state.tried = true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return state;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return state;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    state.connection = connection;
    state.screen = it.rem ? it.data : nullptr;
    return state;
}

} // namespace

xcb_connection_t* displayConnection() { return display().connection; }
xcb_screen_t* displayScreen() { return display().screen; }

} // namespace platform::linux_backend
