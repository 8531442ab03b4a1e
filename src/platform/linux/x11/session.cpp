// The window list from the window manager's stacking order, and secure input as "another
// client holds the whole keyboard".
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "platform/linux/x11/calls.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/x_properties.h"
#include "platform/linux/x11/x_windows.h"

namespace platform::x11 {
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
    xcb_atom_t wanted = atom(name);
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

std::optional<Value> windowList()
{
    ServerWaitLimit limit;
    std::optional<std::vector<xcb_window_t>> stacked = stackedClientWindows();
    if (!stacked)
        return std::nullopt;
    std::vector<xcb_window_t> windows(stacked->rbegin(), stacked->rend());
    // Every window is asked about in one round trip, however many windows there are.
    std::vector<WindowFacts> facts = windowFacts(windows);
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
std::optional<Value> sessionDictionary()
{
    ServerWaitLimit limit;
    if (!displayConnection())
        return std::nullopt;
    return dictionaryValue({});
}

bool secureInput()
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return false;
    // A grab of our own fails with AlreadyGrabbed exactly while another client holds the
    // keyboard (a password prompt, a screen locker). When it succeeds, give it back at once.
    xcb_grab_keyboard_cookie_t cookie = xcb_grab_keyboard(connection, 0, rootWindow(), XCB_CURRENT_TIME,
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

} // namespace

// Keys of XTEST go to the X input focus, whatever _NET_ACTIVE_WINDOW says: on PointerRoot, to
// whatever X window is under the pointer, on None nowhere. Under an Xwayland, only an
// application's X window that holds the input focus is known to be where the user is (the
// compositor's window manager moves the X focus off X windows when it focuses its own).
bool x11InputReachesFocus()
{
    if (!displayUnderCompositor())
        return true;
    std::optional<xcb_window_t> client = focusedClientWindow();
    if (!client)
        return false;
    return isApplicationWindow(*client, windowFacts({*client}).front(), focusFacts().clients);
}

std::optional<std::string> x11Refusal(WindowSystemNeed need)
{
    const bool underCompositor = displayUnderCompositor();
    if (displayConnection() && !displayBroken()) {
        if (underCompositor && need == WindowSystemNeed::postEvents && !x11InputReachesFocus())
            return std::string("the Wayland compositor offers no virtual keyboard, and no application's X window "
                               "holds the focus: nothing can be typed into the focused window\n");
        return std::nullopt;
    }
    // Input commands without a server answer with their status and the STATE line.
    if ((need == WindowSystemNeed::postEvents && !underCompositor) || need == WindowSystemNeed::heldKeys)
        return std::nullopt;
    if (underCompositor)
        return std::string("the Wayland compositor offers no virtual keyboard, and no X server (Xwayland) can be "
                           "reached through DISPLAY\n");
    return std::string("cannot reach the X server named by DISPLAY\n");
}

const linux_backend::SessionCalls X11_SESSION{windowList, sessionDictionary, secureInput};

} // namespace platform::x11
