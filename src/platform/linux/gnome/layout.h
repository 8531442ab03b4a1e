#pragma once
// The keymap and group in effect on GNOME: the keymap that mutter gives every client's
// wl_keyboard (the layouts of GNOME's input sources), and the group of the source that GNOME's
// settings name as the one in effect.

#include <cstdint>
#include <optional>
#include <string>

#include <xkbcommon/xkbcommon.h>

namespace platform::gnome {

struct Layout {
    xkb_keymap* keymap = nullptr; // kept by this file for the run
    std::uint32_t group = 0;
};

// The seat's keymap and the group in effect. On a seat without a keyboard (a headless session)
// the keymap exists only once the remote-desktop session's keyboard has joined the seat; before
// that, xkbcommon's default keymap stands in. Nothing when no keymap compiles.
std::optional<Layout> currentLayout();
// The id of the source in effect ("xkb:de"): GNOME's settings where the keymap has several
// layouts, else the keymap's layout.
std::optional<std::string> currentSourceId();

} // namespace platform::gnome
