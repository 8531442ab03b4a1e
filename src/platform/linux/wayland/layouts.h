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
// The registry text, from where xkbcommon itself looks for it; empty when it cannot be read.
std::string layoutRegistry();
// The keymap that the seat's keyboard gives clients, compiled once per run; null without one or
// when it does not compile.
xkb_keymap* compiledSeatKeymap();
} // namespace platform::wayland
