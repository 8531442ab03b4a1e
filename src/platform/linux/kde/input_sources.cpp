// The layout under KWin: the keymap it gives clients and types fake keys in, and the group in
// effect that it tells on the session bus.
#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/layout.h"
#include "platform/linux/keymaps.h"

namespace platform::kde {
namespace {

using linux_backend::CurrentKeymap;

std::optional<CurrentKeymap> keymap()
{
    if (xkb_keymap* kwin = kwinKeymap())
        return CurrentKeymap{xkb_keymap_ref(kwin), kwinGroup()};
    return CurrentKeymap{linux_backend::defaultKeymap(), 0};
}

std::optional<std::string> sourceId()
{
    if (kwinKeymap())
        return kwinSourceId();
    return linux_backend::defaultSourceId();
}

} // namespace

const linux_backend::InputSourceCalls KDE_INPUT_SOURCES{keymap, sourceId};

} // namespace platform::kde
