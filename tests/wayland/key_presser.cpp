// A keyboard of the user's that presses keys when told: a virtual keyboard with the layout of
// XKB_DEFAULT_LAYOUT (else US). Each line of standard input is "down CODE" or "up CODE" (evdev
// codes); "ok" answers it once the compositor has handled the key. Prints READY first.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "test_keyboard.h"

namespace {

std::uint32_t nowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

int main()
{
    std::optional<korvane_wayland_test::TestKeyboard> added = korvane_wayland_test::addTestKeyboard("pressed-keymap");
    if (!added)
        return 1;
    wl_display* display = added->display;
    zwp_virtual_keyboard_v1* keyboard = added->keyboard;
    xkb_state* state = xkb_state_new(added->keymap);
    std::puts("READY");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned code = 0;
        bool down = std::strncmp(line, "down ", 5) == 0;
        if (std::sscanf(line + (down ? 5 : 3), "%u", &code) != 1)
            return 1;
        // The compositor takes the modifiers that a client says, not those its keys imply.
        xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_key(keyboard, nowMs(), code, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        wl_display_roundtrip(display);
        std::puts("ok");
        std::fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
