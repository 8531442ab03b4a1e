// The X server's keyboard layout: its keymap of the core keyboard, its active group, and the
// rule names it publishes on the root window.
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/linux/keymaps.h"
#include "platform/linux/x11/calls.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/server_keymap.h"
#include "platform/linux/x11/x_properties.h"
#include "platform/linux/x11/xcb_xkb.h"

namespace platform::x11 {
namespace {

// Takes the X server's keymap of the core keyboard; its active group, or -1 when it cannot.
std::int64_t loadServerKeymap(linux_backend::CurrentKeymap& layout)
{
    xcb_connection_t* connection = displayConnection();
    std::int32_t device = coreKeyboardDevice();
    if (!connection || device < 0)
        return -1;
    // The group is asked for first: its answer comes with the round trip that tells whether the
    // keymap read before is still the server's.
    xcb_xkb_get_state_cookie_t cookie = xcb_xkb_get_state(connection, static_cast<xcb_xkb_device_spec_t>(device));
    xkb_keymap* keymap = serverKeymap();
    xcb_xkb_get_state_reply_t* state = xcb_xkb_get_state_reply(connection, cookie, nullptr);
    if (!keymap || !state) {
        std::free(state);
        return -1;
    }
    std::int64_t group = state->group;
    std::free(state);
    layout.keymap = xkb_keymap_ref(keymap);
    return group;
}

// The id of the X server's current layout, from the rule names that the server publishes on
// the root window and the core keyboard's active group.
std::optional<std::string> serverSourceId(xcb_connection_t* connection, std::int32_t device)
{
    xcb_screen_t* screen = displayScreen();
    xcb_atom_t rulesAtom = atom("_XKB_RULES_NAMES");
    if (!screen || rulesAtom == XCB_ATOM_NONE)
        return std::nullopt;
    // Both questions go out before the first answer is awaited.
    xcb_xkb_get_state_cookie_t stateCookie = xcb_xkb_get_state(connection, static_cast<xcb_xkb_device_spec_t>(device));
    xcb_get_property_cookie_t propertyCookie = xcb_get_property(connection, 0, screen->root, rulesAtom, XCB_ATOM_STRING, 0, 1024);
    xcb_xkb_get_state_reply_t* state = xcb_xkb_get_state_reply(connection, stateCookie, nullptr);
    xcb_get_property_reply_t* property = xcb_get_property_reply(connection, propertyCookie, nullptr);
    if (!state || !property) {
        std::free(state);
        std::free(property);
        return std::nullopt;
    }
    std::size_t group = state->group;
    std::free(state);
    // Rules, model, layouts, variants and options, each ending in a NUL.
    std::string_view value(static_cast<const char*>(xcb_get_property_value(property)),
                           static_cast<std::size_t>(xcb_get_property_value_length(property)));
    std::array<std::string_view, 5> fields{};
    for (std::string_view& field : fields) {
        std::size_t end = value.find('\0');
        field = value.substr(0, end);
        value = end == std::string_view::npos ? std::string_view{} : value.substr(end + 1);
    }
    std::optional<std::string> id = linux_backend::sourceIdForGroup(fields[2], fields[3], group);
    std::free(property);
    return id;
}

std::optional<linux_backend::CurrentKeymap> keymap()
{
    ServerWaitLimit limit;
    linux_backend::CurrentKeymap current;
    std::int64_t group = loadServerKeymap(current);
    if (group >= 0) {
        current.group = static_cast<std::uint32_t>(group);
        return current;
    }
    // A server that stopped answering has a keymap we cannot read; the built-in default
    // would be a guess presented as the user's layout.
    if (displayBroken())
        return std::nullopt;
    return linux_backend::CurrentKeymap{linux_backend::defaultKeymap(), 0};
}

std::optional<std::string> sourceId()
{
    ServerWaitLimit limit;
    if (xcb_connection_t* connection = displayConnection()) {
        std::int32_t device = coreKeyboardDevice();
        if (device >= 0)
            return serverSourceId(connection, device);
    }
    if (displayBroken())
        return std::nullopt;
    return linux_backend::defaultSourceId();
}

} // namespace

const linux_backend::InputSourceCalls X11_INPUT_SOURCES{keymap, sourceId};

} // namespace platform::x11
