#pragma once
// Binding characters to spare keycodes through XKB: one keymap change for every keycode of a
// turn, however far apart they are. The core protocol changes one run of neighbouring keycodes
// per request, and joining the runs through it would rewrite the keys between them from core
// symbols, losing their XKB key types and actions.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace platform::x11 {

// One key's symbols as XKB holds them: the key type of each group, the number of groups (and
// what a group past them falls back to), the levels per group and the symbols, group by group.
struct KeySymbols {
    std::array<std::uint8_t, 4> types{};
    std::uint8_t groupInfo = 0;
    std::uint8_t width = 0;
    std::vector<std::uint32_t> syms;
    bool operator==(const KeySymbols&) const = default;
};

// The canonical key types, at the same index in every XKB keymap.
inline constexpr std::uint8_t ONE_LEVEL_TYPE = 0;
inline constexpr std::uint8_t TWO_LEVEL_TYPE = 1;
inline constexpr std::uint8_t ALPHABETIC_TYPE = 2;

// The plain and Shift level symbols of a spare keycode; 0 on the Shift level for a character
// alone, 0 on both for the keycode given back.
using SpareSymbols = std::pair<std::uint32_t, std::uint32_t>;

// Builds the one-group key that types these symbols: a case pair gets the type that Caps Lock
// acts on as on letters, two other characters the two-level type, one character the one-level
// type.
KeySymbols spareKeySymbols(SpareSymbols symbols);

// The keycodes and key types of the core keyboard as XKB holds them.
struct KeySymbolsRange {
    std::uint8_t minKeycode = 0; // of the whole keyboard
    std::uint8_t maxKeycode = 0;
    std::uint8_t first = 0;      // the first key read
    std::vector<KeySymbols> keys;
};

// Reads the symbols of the keys first to last; nothing when the server does not answer or the
// answer is not well formed.
std::optional<KeySymbolsRange> readKeySymbols(std::uint8_t first, std::uint8_t last);
// Writes the keys of the range with one XKB request and waits for the server's verdict; false
// when the server refused it (nothing is changed then) or did not answer.
bool writeKeySymbols(const KeySymbolsRange& range);

// Gives the spare keycodes these symbols with one XKB request over the keycodes from the lowest
// to the highest of them; the keys in between are written back exactly as the server has them.
// A keycode given back gets the symbols it had before this process first bound it. False when
// the server lacks XKB or refused the request: nothing was changed, and the core protocol must
// do it.
bool writeSparesAtOnce(const std::map<std::uint8_t, SpareSymbols>& changes);

} // namespace platform::x11
