/*
 * Works out which keymap and group apply on GNOME, and the id of the source in effect. The seat's
 * keymap is compiled from its text once and kept with its group for the run; a default keymap
 * serves until then. Callers get borrowed pointers into that shared state. The source id is worked
 * out after the layout, because that step fills the state it depends on.
 */
#include "platform/linux/gnome/layout.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/linux/gnome/input_settings.h"
#include "platform/linux/keymaps.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wayland/layouts.h"

namespace platform::gnome {
namespace {

struct KeymapUnref {
    void operator()(xkb_keymap* keymap) const noexcept { xkb_keymap_unref(keymap); }
};
using KeymapRef = std::unique_ptr<xkb_keymap, KeymapUnref>;

struct Known {
    KeymapRef seat;     // compiled once the seat has a keyboard
    KeymapRef fallback; // xkbcommon's defaults, while it has none
    // Stays empty until the seat's keymap is first used, then is fixed: a later switch of source
    // is not seen in this run.
    std::optional<std::uint32_t> group;
};

Known known;

KeymapRef compile(const std::string& text)
{
    xkb_context* context = linux_backend::newQuietContext();
    if (!context)
        return nullptr;
    KeymapRef keymap(xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
    // The keymap holds its own reference to the context, so ours can go, also when compiling gave
    // null.
    xkb_context_unref(context);
    return keymap;
}

// The group whose layout is the source in effect; the first when none is, or with one layout.
std::uint32_t groupInEffect(xkb_keymap* keymap)
{
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    const std::optional<InputSourceSettings>& settings = inputSourceSettings();
    if (layouts < 2 || !settings || !settings->current)
        return 0;
    const std::string registry = wayland::layoutRegistry();
    // With xkb:us and xkb:de in the keymap and xkb:de in effect, group 0 does not match and 1 is
    // returned.
    for (xkb_layout_index_t group = 0; group < layouts; ++group) {
        const char* description = xkb_keymap_layout_get_name(keymap, group);
        if (description && wayland::sourceIdForDescription(registry, description) == settings->current)
            return group;
    }
    return 0;
}

} // namespace

std::optional<Layout> currentLayout()
{
    // A failed compile leaves the seat's keymap null, so the next call tries again.
    if (!known.seat && wayland::seatHasKeyboard())
        if (std::optional<std::string> text = wayland::seatKeymap())
            known.seat = compile(*text);
    if (known.seat) {
        if (!known.group)
            known.group = groupInEffect(known.seat.get());
        return Layout{known.seat.get(), *known.group};
    }
    if (!known.fallback)
        known.fallback.reset(linux_backend::defaultKeymap());
    if (!known.fallback)
        return std::nullopt;
    // The 0 is not stored in known.group, so the seat's keymap still gets its own group later.
    return Layout{known.fallback.get(), 0};
}

std::optional<std::string> currentSourceId()
{
    std::optional<Layout> layout = currentLayout();
    // A layout without the seat's keymap is the fallback.
    if (!layout || !known.seat)
        return linux_backend::defaultSourceId();
    // GNOME's settings name the source in effect among several layouts; with one, the keymap
    // tells it alike, without loading GSettings.
    if (xkb_keymap_num_layouts(layout->keymap) > 1) {
        const std::optional<InputSourceSettings>& settings = inputSourceSettings();
        if (settings && settings->current)
            return settings->current;
    }
    const char* description = xkb_keymap_layout_get_name(layout->keymap, layout->group);
    if (!description)
        return std::nullopt;
    return wayland::sourceIdForDescription(wayland::layoutRegistry(), description);
}

} // namespace platform::gnome
