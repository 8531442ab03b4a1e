// The layout on GNOME: the seat's keymap and the source in effect of GNOME's settings.
#include "platform/linux/gnome/calls.h"
#include "platform/linux/gnome/layout.h"

namespace platform::gnome {
namespace {

using linux_backend::CurrentKeymap;

std::optional<CurrentKeymap> keymap()
{
    std::optional<Layout> layout = currentLayout();
    if (!layout)
        return std::nullopt;
    // The caller's reference.
    return CurrentKeymap{xkb_keymap_ref(layout->keymap), layout->group};
}

} // namespace

const linux_backend::InputSourceCalls GNOME_INPUT_SOURCES{keymap, currentSourceId};

} // namespace platform::gnome
