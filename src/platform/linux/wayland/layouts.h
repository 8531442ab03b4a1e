#pragma once
// The name of the seat's layout in the form of an input-source id on X ("xkb:de",
// "xkb:de(nodeadkeys)"): a keymap sent to clients carries only the layout's description, which
// the xkeyboard-config registry maps back to its name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <xkbcommon/xkbcommon.h>

namespace platform::wayland {

// The id of a layout described so in the registry text (rules/evdev.xml); nothing when no
// layout or variant has that description.
std::optional<std::string> sourceIdForDescription(std::string_view registry, std::string_view description);
// The group in effect on the user's keyboard whose keymap this is, where the compositor tells
// it (sway's IPC), else the first. Asked once per run, before the helper's own keyboard exists:
// that one has the same layouts and would answer for itself.
std::uint32_t seatGroup(xkb_keymap* keymap);
// The keymap that the seat's keyboard gives clients, compiled once per run; null without one or
// when it does not compile.
xkb_keymap* compiledSeatKeymap();
// The seat's keymap, compiled (a reference of the caller's), and its group in effect where the
// compositor tells it (sway's IPC), else the first. Nothing without a seat keymap.
struct SeatLayout {
    xkb_keymap* keymap = nullptr;
    std::uint32_t group = 0;
};
std::optional<SeatLayout> seatLayout();
// The id of the seat's layout in effect; nothing without a seat keymap or a match.
std::optional<std::string> seatSourceId();

} // namespace platform::wayland
