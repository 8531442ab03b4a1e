#pragma once
// A virtual keyboard of a test program's own on the compositor's seat, with a plain keymap: the
// layout of XKB_DEFAULT_LAYOUT, else US.

#include <optional>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-client.h"

namespace korvane_wayland_test {

struct TestKeyboard {
    wl_display* display = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_keymap* keymap = nullptr;
};

// Connects to the compositor and puts the keyboard on its seat (its keymap in a memory file of
// the name); answers once the compositor has it, nothing when it offers no virtual keyboard.
std::optional<TestKeyboard> addTestKeyboard(const char* keymapName);

} // namespace korvane_wayland_test
