#include "platform/linux/x11/held_keys.h"

#include <array>
#include <cstdlib>

#include <xcb/xtest.h>

#include "platform/linux/x11/display.h"
#include "platform/linux/x11/guardian.h"

namespace platform::x11 {
namespace {

std::array<std::uint32_t, 256> pressCounts{};
bool exitHookInstalled = false;

void sendFakeKey(std::uint8_t type, std::uint8_t keycode)
{
    xcb_connection_t* connection = actingConnection();
    if (connection)
        xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Releases sent but not yet known to be handled. A request written to the socket is not yet
// handled: a server that finds this client gone drops what it has not read. The guardian
// hears of a release only once a round trip has come back after it.
std::array<bool, 256> unconfirmedReleases{};

} // namespace

void pressKey(std::uint8_t keycode)
{
    if (keycode == 0 || !hasXTest())
        return;
    if (!exitHookInstalled) {
        // The server keeps a closed client's XTEST keys down, so they are let go before exit.
        std::atexit(releaseAllKeys);
        exitHookInstalled = true;
    }
    if (pressCounts[keycode]++ == 0) {
        // The guardian hears of the key before the server does, so that no moment exists in
        // which the key is down and nobody would let go of it.
        unconfirmedReleases[keycode] = false;
        guardKeyDown(keycode);
        sendFakeKey(XCB_KEY_PRESS, keycode);
    }
}

void releaseKey(std::uint8_t keycode)
{
    if (pressCounts[keycode] == 0)
        return;
    if (--pressCounts[keycode] == 0) {
        sendFakeKey(XCB_KEY_RELEASE, keycode);
        unconfirmedReleases[keycode] = true;
    }
}

void confirmReleases()
{
    for (std::size_t keycode = 0; keycode < unconfirmedReleases.size(); ++keycode)
        if (unconfirmedReleases[keycode]) {
            unconfirmedReleases[keycode] = false;
            guardKeyUp(static_cast<std::uint8_t>(keycode));
        }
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
        unconfirmedReleases[keycode] = true;
        released = true;
    }
    // Keys whose release is not confirmed stay with the guardian.
    if (released)
        syncDisplay();
}

} // namespace platform::x11
