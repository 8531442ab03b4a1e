#include "platform/linux/x11/server_keymap.h"

#include <cstdarg>
#include <cstdlib>

#include <xkbcommon/xkbcommon-x11.h>

#include "platform/linux/x11/display.h"
#include "platform/linux/x11/xcb_xkb.h"

namespace platform::x11 {
namespace {

struct Copy {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    bool current = false;           // no change came in while it was read
    std::uint64_t readAtChange = 0; // the count of mapping changes seen when it was read
    bool watching = false;
    bool deviceAsked = false;
    std::int32_t device = -1;
};

Copy copy;

void discardXkbLog(xkb_context*, xkb_log_level, const char*, va_list) {}

// Asks the server to tell us of every change of the keyboard mapping, a new keyboard (a layout
// switched with setxkbmap) included, so that a copy is known to be current without reading it.
void watchMappingChanges(xcb_connection_t* connection)
{
    if (copy.watching)
        return;
    copy.watching = true;
    constexpr std::uint16_t EVENTS = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    constexpr std::uint16_t ALL_MAP_PARTS = 0xFF;
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, EVENTS, 0, EVENTS, ALL_MAP_PARTS, ALL_MAP_PARTS, nullptr);
}

} // namespace

std::int32_t coreKeyboardDevice()
{
    if (copy.deviceAsked)
        return copy.device;
    xcb_connection_t* connection = displayConnection();
    if (!connection || !hasXkb())
        return -1;
    copy.deviceAsked = true;
    copy.device = xkb_x11_get_core_keyboard_device_id(connection);
    return copy.device;
}

xkb_keymap* serverKeymap()
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection || !hasXkb())
        return nullptr;
    std::int32_t device = coreKeyboardDevice();
    if (device < 0)
        return nullptr;
    watchMappingChanges(connection);
    // Every change that the server made before this round trip has reached us before its answer.
    if (!syncDisplay())
        return nullptr;
    std::uint64_t before = mappingChangesSeen();
    if (copy.keymap && copy.current && copy.readAtChange == before)
        return copy.keymap;
    if (!copy.context) {
        copy.context = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        if (!copy.context)
            return nullptr;
        // A server that goes away while the keymap is read is a failed command, not a library
        // message on standard error.
        xkb_context_set_log_fn(copy.context, discardXkbLog);
    }
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(copy.context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return nullptr;
    xkb_keymap_unref(copy.keymap);
    copy.keymap = keymap;
    // A change that came in while the keymap was read may or may not be in it: the copy is then
    // taken for an old one, and the next call reads it again.
    copy.readAtChange = before;
    copy.current = mappingChangesSeen() == before;
    return copy.keymap;
}

void forgetServerKeymap()
{
    xkb_keymap_unref(copy.keymap);
    copy.keymap = nullptr;
}

} // namespace platform::x11
