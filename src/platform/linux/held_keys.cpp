#include "platform/linux/held_keys.h"

#include <array>
#include <cstdlib>

#include <xcb/xtest.h>

#include "platform/linux/display.h"

namespace platform::linux_backend {
namespace {

std::array<std::uint32_t, 256> pressCounts{};
bool exitHookInstalled = false;

void sendFakeKey(std::uint8_t type, std::uint8_t keycode)
{
    xcb_connection_t* connection = displayConnection();
    if (connection)
        xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

} // namespace

void pressKey(std::uint8_t keycode)
{
    if (keycode == 0 || !hasXTest())
        return;
    if (!exitHookInstalled) {
        // The server also lets go of our keys when the connection closes, but only once it
        // notices; releasing them ourselves makes it happen before the process is gone.
        std::atexit(releaseAllKeys);
        exitHookInstalled = true;
    }
    if (pressCounts[keycode]++ == 0)
        sendFakeKey(XCB_KEY_PRESS, keycode);
}

void releaseKey(std::uint8_t keycode)
{
    if (pressCounts[keycode] == 0)
        return;
    if (--pressCounts[keycode] == 0)
        sendFakeKey(XCB_KEY_RELEASE, keycode);
}

bool holdsKey(std::uint8_t keycode) { return pressCounts[keycode] > 0; }

void releaseAllKeys()
{
    bool released = false;
    for (std::size_t keycode = 0; keycode < pressCounts.size(); ++keycode) {
        if (pressCounts[keycode] == 0)
            continue;
        pressCounts[keycode] = 0;
        sendFakeKey(XCB_KEY_RELEASE, static_cast<std::uint8_t>(keycode));
        released = true;
    }
    if (released)
        syncDisplay();
}

} // namespace platform::linux_backend
