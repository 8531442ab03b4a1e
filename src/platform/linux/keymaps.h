#pragma once
// What every way shares of keymaps: the keymap and layout name that xkbcommon's own defaults
// give (XKB_DEFAULT_LAYOUT, ...) when the window system gives none, and the input-source ids.
//
// Input-source ids read "xkb:" and the layout name of the active group, with its variant in
// parentheses when it has one: "xkb:fr", "xkb:de(nodeadkeys)".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <xkbcommon/xkbcommon.h>

namespace platform::linux_backend {

// A new context that writes nothing on standard error: a keymap that does not compile is an
// absent layout, not a message. Null when none can be made.
xkb_context* newQuietContext();
// The keymap that xkbcommon compiles for empty names; null when it compiles none.
xkb_keymap* defaultKeymap();
// "xkb:" and the group's layout from comma-separated lists of layouts and variants.
std::optional<std::string> sourceIdForGroup(std::string_view layouts, std::string_view variants, std::size_t group);
// The id of the layout that defaultKeymap compiles.
std::optional<std::string> defaultSourceId();

} // namespace platform::linux_backend
