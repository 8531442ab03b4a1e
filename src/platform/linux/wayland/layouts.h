#pragma once
// The name of the seat's layout in the form of an input-source id on X ("xkb:de",
// "xkb:de(nodeadkeys)"): a keymap sent to clients carries only the layout's description, which
// the xkeyboard-config registry maps back to its name.

#include <optional>
#include <string>
#include <string_view>

namespace platform::wayland {

// The id of a layout described so in the registry text (rules/evdev.xml); nothing when no
// layout or variant has that description.
std::optional<std::string> sourceIdForDescription(std::string_view registry, std::string_view description);
// The id of the first layout of the seat's keymap; nothing without a seat keymap or a match.
std::optional<std::string> seatSourceId();

} // namespace platform::wayland
