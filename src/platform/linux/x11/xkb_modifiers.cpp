/*
 * Asks the X server for the core keyboard's XKB state in one blocking round trip and copies the
 * fields into a ModifierState, so that no caller has to own the reply.
 */
#include "platform/linux/x11/xkb_modifiers.h"

#include <cstdlib>

#include "platform/linux/x11/xcb_xkb.h"

#include "platform/linux/x11/display.h"

namespace platform::x11 {

std::optional<ModifierState> modifierState()
{
    if (!hasXkb())
        return std::nullopt;
    xcb_connection_t* connection = displayConnection();
    xcb_xkb_get_state_reply_t* reply =
        xcb_xkb_get_state_reply(connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (!reply)
        return std::nullopt;
    ModifierState state;
    state.baseMods = reply->baseMods;
    state.latchedMods = reply->latchedMods;
    state.lockedMods = reply->lockedMods;
    state.mods = reply->mods;
    state.baseGroup = reply->baseGroup;
    state.latchedGroup = reply->latchedGroup;
    state.lockedGroup = reply->lockedGroup;
    // XCB hands the reply over as malloc memory, so it is freed here after its last field is
    // copied.
    std::free(reply);
    return state;
}

} // namespace platform::x11
