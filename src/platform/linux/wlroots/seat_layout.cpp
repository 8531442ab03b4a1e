/*
 * Pairs the seat's compiled keymap with the group that sway reports, and turns the two into a
 * layout id by way of the layout's description.
 */
#include "platform/linux/wlroots/seat_layout.h"

#include <cstdlib>
#include <vector>

#include "platform/linux/wayland/layouts.h"
#include "platform/linux/wlroots/sway_ipc.h"

namespace platform::wlroots {

std::uint32_t seatGroup(xkb_keymap* keymap)
{
    // Kept from the first call on, also when sway gave no answer and 0 was taken; the keymap of
    // later calls is not looked at.
    static std::optional<std::uint32_t> asked;
    if (asked)
        return *asked;
    std::vector<std::string> names;
    for (xkb_layout_index_t i = 0; i < xkb_keymap_num_layouts(keymap); ++i) {
        const char* name = xkb_keymap_layout_get_name(keymap, i);
        // An unnamed layout keeps its place as an empty name, so that positions in the list stay
        // group numbers.
        names.emplace_back(name ? name : "");
    }
    // One layout needs no question.
    asked = names.size() > 1 ? swayActiveLayout(names).value_or(0) : 0;
    return *asked;
}

std::optional<SeatLayout> seatLayout()
{
    xkb_keymap* keymap = wayland::compiledSeatKeymap();
    if (!keymap)
        return std::nullopt;
    // The added reference is the caller's to drop, as seatSourceId does.
    return SeatLayout{xkb_keymap_ref(keymap), seatGroup(keymap)};
}

std::optional<std::string> seatSourceId()
{
    std::optional<SeatLayout> layout = seatLayout();
    if (!layout)
        return std::nullopt;
    const char* found = xkb_keymap_layout_get_name(layout->keymap, layout->group);
    // Copied before the unref below, because the name belongs to the keymap.
    const std::string description = found ? found : "";
    xkb_keymap_unref(layout->keymap);
    if (description.empty())
        return std::nullopt;
    return wayland::sourceIdForDescription(wayland::layoutRegistry(), description);
}

} // namespace platform::wlroots
