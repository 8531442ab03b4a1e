// The layout on a wlroots compositor: the keymap that the seat's keyboard gives clients, and the
// group in effect where sway's IPC tells it (the compositor tells it only to the focused client).
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/keymaps.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/seat_layout.h"

namespace platform::wlroots {
namespace {

using linux_backend::CurrentKeymap;

std::optional<CurrentKeymap> keymap()
{
    if (std::optional<SeatLayout> seat = seatLayout())
        return CurrentKeymap{seat->keymap, seat->group};
    // A seat without a keyboard: what xkbcommon's defaults give, as without a window system.
    return CurrentKeymap{linux_backend::defaultKeymap(), 0};
}

std::optional<std::string> sourceId()
{
    if (wayland::seatKeymap())
        return seatSourceId();
    return linux_backend::defaultSourceId();
}

} // namespace

const linux_backend::InputSourceCalls WLROOTS_INPUT_SOURCES{keymap, sourceId};

} // namespace platform::wlroots
