/*
 * Finds the seat's compiled keymap and the index of its layout in effect, asking the KDE keyboard
 * service over D-Bus only when there are two or more layouts to choose from.
 */
#include "platform/linux/kde/layout.h"

#include <cstdlib>

#include "platform/linux/kde/session_bus.h"
#include "platform/linux/wayland/layouts.h"

namespace platform::kde {

xkb_keymap* kwinKeymap() { return wayland::compiledSeatKeymap(); }

xkb_layout_index_t kwinGroup()
{
    static std::optional<xkb_layout_index_t> group;
    if (group)
        return *group;
    // Set before asking, so a missing bus or a failed call leaves 0 as the answer for later calls
    // too.
    group = 0;
    xkb_keymap* keymap = kwinKeymap();
    // One layout needs no question.
    if (!keymap || xkb_keymap_num_layouts(keymap) < 2 || !sessionBus())
        return *group;
    linux_backend::BusError error;
    sd_bus_message* raw = nullptr;
    if (bus().call_method(sessionBus(), "org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts", "getLayout",
                          &error.error, &raw, "") < 0)
        return *group;
    linux_backend::MessageRef reply(raw);
    std::uint32_t index = 0;
    // With two layouts, 0 and 1 are taken; 2 would be out of the keymap's range, so group 0 stays.
    if (bus().message_read(reply.get(), "u", &index) > 0 && index < xkb_keymap_num_layouts(keymap))
        group = index;
    return *group;
}

std::optional<std::string> kwinSourceId()
{
    xkb_keymap* keymap = kwinKeymap();
    if (!keymap)
        return std::nullopt;
    const char* found = xkb_keymap_layout_get_name(keymap, kwinGroup());
    if (!found || !*found)
        return std::nullopt;
    return wayland::sourceIdForDescription(wayland::layoutRegistry(), found);
}

} // namespace platform::kde
