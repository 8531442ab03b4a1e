#pragma once
// The seat's layout on a wlroots compositor: its keymap and the group in effect, which sway's IPC
// tells (other wlroots compositors tell no client: the first).

#include <cstdint>
#include <optional>
#include <string>

#include <xkbcommon/xkbcommon.h>

namespace platform::wlroots {

// The group in effect on the user's keyboard whose keymap this is, where the compositor tells
// it (sway's IPC), else the first. Asked once per run, before the helper's own keyboard exists:
// that one has the same layouts and would answer for itself.
std::uint32_t seatGroup(xkb_keymap* keymap);
// The seat's keymap, compiled (a reference of the caller's), and its group in effect where the
// compositor tells it (sway's IPC), else the first. Nothing without a seat keymap.
struct SeatLayout {
    xkb_keymap* keymap = nullptr;
    std::uint32_t group = 0;
};
std::optional<SeatLayout> seatLayout();
// The id of the seat's layout in effect; nothing without a seat keymap or a match.
std::optional<std::string> seatSourceId();

} // namespace platform::wlroots
