// The window list from the window manager's stacking order, and secure input as "another
// client holds the whole keyboard".
#include "platform/session.h"

#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "platform/linux/display.h"
#include "platform/linux/x_properties.h"
#include "platform/linux/x_windows.h"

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
    linux_backend::ServerWaitLimit limit;
    std::optional<std::vector<xcb_window_t>> stacked = linux_backend::stackedClientWindows();
    if (!stacked)
        return std::nullopt;
    std::vector<xcb_window_t> windows(stacked->rbegin(), stacked->rend());
    // Every question about every window goes out before the first answer is awaited: one round
    // trip, however many windows there are.
    xcb_connection_t* connection = linux_backend::displayConnection();
    xcb_atom_t typeAtom = linux_backend::atom("_NET_WM_WINDOW_TYPE");
    xcb_atom_t stateAtom = linux_backend::atom("_NET_WM_STATE");
    xcb_atom_t pidAtom = linux_backend::atom("_NET_WM_PID");
    struct Questions {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t type, state, pid;
    };
    std::vector<Questions> questions;
    for (xcb_window_t window : windows)
        questions.push_back({xcb_get_window_attributes(connection, window), linux_backend::askProperty(window, typeAtom),
                             linux_backend::askProperty(window, stateAtom), linux_backend::askProperty(window, pidAtom)});
    Array list;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection, questions[i].attributes, nullptr);
        bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
        std::optional<std::vector<std::uint32_t>> windowTypes = linux_backend::cardinalsOf(linux_backend::propertyAnswer(questions[i].type));
        std::optional<std::vector<std::uint32_t>> windowStates = linux_backend::cardinalsOf(linux_backend::propertyAnswer(questions[i].state));
        std::optional<std::vector<std::uint32_t>> pid = linux_backend::cardinalsOf(linux_backend::propertyAnswer(questions[i].pid));
        if (!mapped || holdsAtom(windowTypes, "_NET_WM_WINDOW_TYPE_DESKTOP"))
            continue;
        Dictionary entry;
        entry.push_back({textKey("kCGWindowNumber"), integerValue(windows[i])});
        entry.push_back({textKey("kCGWindowLayer"), integerValue(layerOf(windowTypes, windowStates))});
        if (pid && !pid->empty() && pid->front() > 0 && pid->front() <= 0x7FFFFFFF)
            entry.push_back({textKey("kCGWindowOwnerPID"), integerValue(pid->front())});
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
