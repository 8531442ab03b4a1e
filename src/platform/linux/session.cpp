// The window list from the window manager's stacking order, and secure input as "another
// client holds the whole keyboard".
#include "platform/session.h"

#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "platform/linux/x11/display.h"
#include "platform/linux/wayland/windows.h"
#include "platform/linux/window_system.h"
#include "platform/linux/x11/x_properties.h"
#include "platform/linux/x11/x_windows.h"

namespace platform {
namespace {

// Window levels in the numbering of the macOS window server, so that readers that look for
// layer 0 find the ordinary windows.
constexpr std::int64_t NORMAL_LAYER = 0;
constexpr std::int64_t FLOATING_LAYER = 3;
constexpr std::int64_t DOCK_LAYER = 20;
constexpr std::int64_t POPUP_LAYER = 101;

struct TypeLayer {
    const char* type;
    std::int64_t layer;
};

constexpr TypeLayer TYPE_LAYERS[] = {
    {"_NET_WM_WINDOW_TYPE_DOCK", DOCK_LAYER},
    {"_NET_WM_WINDOW_TYPE_NOTIFICATION", POPUP_LAYER},
    {"_NET_WM_WINDOW_TYPE_TOOLTIP", POPUP_LAYER},
    {"_NET_WM_WINDOW_TYPE_POPUP_MENU", POPUP_LAYER},
    {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", POPUP_LAYER},
    {"_NET_WM_WINDOW_TYPE_MENU", POPUP_LAYER},
    {"_NET_WM_WINDOW_TYPE_SPLASH", POPUP_LAYER},
};

bool holdsAtom(const std::optional<std::vector<std::uint32_t>>& atoms, const char* name)
{
    if (!atoms)
        return false;
    xcb_atom_t wanted = linux_backend::atom(name);
    for (std::uint32_t item : *atoms)
        if (item == wanted)
            return true;
    return false;
}

std::int64_t layerOf(const std::optional<std::vector<std::uint32_t>>& types, const std::optional<std::vector<std::uint32_t>>& states)
{
    for (const TypeLayer& entry : TYPE_LAYERS)
        if (holdsAtom(types, entry.type))
            return entry.layer;
    if (holdsAtom(states, "_NET_WM_STATE_ABOVE"))
        return FLOATING_LAYER;
    return NORMAL_LAYER;
}

Value textKey(const char* key) { return textValue(key); }

} // namespace

std::optional<Value> copyWindowList()
{
    if (linux_backend::waylandKeyboard())
        return wayland::copyWindowList();
    linux_backend::ServerWaitLimit limit;
    std::optional<std::vector<xcb_window_t>> stacked = linux_backend::stackedClientWindows();
    if (!stacked)
        return std::nullopt;
    std::vector<xcb_window_t> windows(stacked->rbegin(), stacked->rend());
    // Every window is asked about in one round trip, however many windows there are.
    std::vector<linux_backend::WindowFacts> facts = linux_backend::windowFacts(windows);
    Array list;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!facts[i].mapped || holdsAtom(facts[i].types, "_NET_WM_WINDOW_TYPE_DESKTOP"))
            continue;
        Dictionary entry;
        entry.push_back({textKey("kCGWindowNumber"), integerValue(windows[i])});
        entry.push_back({textKey("kCGWindowLayer"), integerValue(layerOf(facts[i].types, facts[i].states))});
        if (facts[i].pid)
            entry.push_back({textKey("kCGWindowOwnerPID"), integerValue(*facts[i].pid)});
        list.push_back(dictionaryValue(std::move(entry)));
    }
    return arrayValue(std::move(list));
}

// X does not tell which client holds a keyboard grab, so the dictionary never names one.
std::optional<Value> copySessionDictionary()
{
    linux_backend::ServerWaitLimit limit;
    if (!linux_backend::displayConnection())
        return std::nullopt;
    return dictionaryValue({});
}

bool isSecureEventInputEnabled()
{
    linux_backend::ServerWaitLimit limit;
    xcb_connection_t* connection = linux_backend::displayConnection();
    if (!connection)
        return false;
    // A grab of our own fails with AlreadyGrabbed exactly while another client holds the
    // keyboard (a password prompt, a screen locker). When it succeeds, give it back at once.
    xcb_grab_keyboard_cookie_t cookie = xcb_grab_keyboard(connection, 0, linux_backend::rootWindow(), XCB_CURRENT_TIME,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(connection, cookie, nullptr);
    if (!reply)
        return false;
    std::uint8_t status = reply->status;
    std::free(reply);
    if (status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
        return false;
    }
    return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
}

} // namespace platform
