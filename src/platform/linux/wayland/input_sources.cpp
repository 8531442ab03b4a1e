// The layout on a wlroots compositor: the keymap that the seat's keyboard gives clients, named
// from its first layout. The group in effect is told only to a client with the keyboard focus.
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/keymaps.h"
#include "platform/linux/wayland/calls.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wayland/layouts.h"

namespace platform::wayland {
namespace {

using linux_backend::CurrentKeymap;

std::optional<CurrentKeymap> keymap()
{
    if (std::optional<std::string> seat = seatKeymap()) {
        if (xkb_context* context = linux_backend::newQuietContext()) {
            xkb_keymap* compiled =
                xkb_keymap_new_from_string(context, seat->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            xkb_context_unref(context);
            if (compiled)
                return CurrentKeymap{compiled, 0};
        }
    }
    // A seat without a keyboard: what xkbcommon's defaults give, as without a window system.
    return CurrentKeymap{linux_backend::defaultKeymap(), 0};
}

std::optional<std::string> sourceId()
{
    if (seatKeymap())
        return seatSourceId();
    return linux_backend::defaultSourceId();
}

} // namespace

const linux_backend::InputSourceCalls WAYLAND_INPUT_SOURCES{keymap, sourceId};

} // namespace platform::wayland
