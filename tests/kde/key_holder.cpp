// Holds keys down through KWin's fake input, as a helper killed in the middle of a chord would
// leave them: presses each evdev code of its arguments ("-CODE" lets one go instead), prints
// HELD once KWin has them, and then waits until standard input closes or it is killed. It
// never lets go of the others by itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <wayland-client.h>

#include "fake-input-client.h"

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void onGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    if (std::strcmp(interface, "org_kde_kwin_fake_input") == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener LISTENER = {onGlobal, onGlobalRemove};

} // namespace

int main(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &LISTENER, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr, "KWin offers no fake input to this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "korvane key holder", "test");
    for (int i = 1; i < argc; ++i) {
        const bool release = argv[i][0] == '-';
        org_kde_kwin_fake_input_keyboard_key(fakeInput, static_cast<std::uint32_t>(std::atoi(argv[i] + (release ? 1 : 0))),
                                             release ? 0 : 1);
    }
    wl_display_roundtrip(display);
    std::printf("HELD\n");
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
