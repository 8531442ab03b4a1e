#pragma once
// The keymap that the virtual keyboard types with: the user's keymap, with the characters that
// none of its keys types put on spare keycodes, as many as fit in one turn.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

namespace platform::wlroots {

// How one character is typed: the key, and the modifier and group state the key goes down in.
struct Stroke {
    xkb_keycode_t keycode = 0;
    xkb_mod_mask_t mods = 0;
    xkb_layout_index_t group = 0;
};

// The keycodes that Xwayland can pass to X clients.
inline constexpr xkb_keycode_t LOWEST_KEYCODE = 8;
inline constexpr xkb_keycode_t HIGHEST_KEYCODE = 255;

struct KeymapFree {
    void operator()(xkb_keymap* keymap) const noexcept { xkb_keymap_unref(keymap); }
};
using KeymapRef = std::unique_ptr<xkb_keymap, KeymapFree>;

// The user's keymap: the seat's, or xkbcommon's default rules (XKB_DEFAULT_* or US) without
// one. Null when neither compiles.
KeymapRef userKeymap();

// The key, level and group of the keymap that type the character (line feed and carriage
// return type Return, tab Tab); groups in order, and in a group the first key with the fewest
// modifiers. Nothing when no key types it.
std::optional<Stroke> findStroke(xkb_keymap* keymap, char32_t character);

// The keycodes within 8-255 with no symbol in any group: free for characters of our own.
std::vector<xkb_keycode_t> spareKeycodes(xkb_keymap* keymap);

// Characters bound to one spare keycode: its plain and, when there are two, its Shift level.
struct Binding {
    xkb_keycode_t keycode = 0;
    std::u32string characters;
    bool operator==(const Binding&) const = default;
};

struct KeymapTurn {
    std::string text;       // the keymap to hand the compositor
    KeymapRef keymap;       // the same, compiled
    std::size_t placed = 0; // how many of the wanted characters (from the first) it types
    std::vector<Binding> bindings;
    // True when a keycode of the kept bindings now types something else: a client that still
    // has keys typed with the old binding to read must read them before the new keymap.
    bool rebinds = false;
};
// Builds a keymap that types the wanted characters from the first on, in order, as far as the
// spare keycodes hold them (two a keycode, plain and Shift). The kept bindings (of earlier
// turns and runs) stay as they are unless their keycodes are needed: empty keycodes are taken
// first. Null keymap when it does not compile.
KeymapTurn buildTurn(xkb_context* context, xkb_keymap* user, std::span<const char32_t> wanted, const std::vector<Binding>& kept);

} // namespace platform::wlroots
