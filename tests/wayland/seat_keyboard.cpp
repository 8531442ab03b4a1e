// Stands in for the user's own keyboard: a virtual keyboard with a plain keymap (the layout of
// XKB_DEFAULT_LAYOUT, else US) that stays on the seat until standard input closes, so that the
// seat has a keyboard before the helper adds its own, as on a desktop. Prints READY once the
// compositor has it.
#include <cstdio>
#include <optional>
#include <unistd.h>

#include "test_keyboard.h"

int main()
{
    std::optional<korvane_wayland_test::TestKeyboard> added = korvane_wayland_test::addTestKeyboard("seat-keymap");
    if (!added)
        return 1;
    std::puts("READY");
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    wl_display_disconnect(added->display);
    return 0;
}
