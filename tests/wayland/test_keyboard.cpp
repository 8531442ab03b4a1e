/*
 * Puts a virtual keyboard on the compositor's seat over a Wayland connection of its own. The
 * registry listener stores the seat and the keyboard manager in file-level variables, which the
 * setup reads after a roundtrip. The keymap then travels as text in a memory file, and a last
 * roundtrip confirms that the compositor has handled it.
 */
#include "test_keyboard.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace korvane_wayland_test {
namespace {

wl_seat* seat = nullptr;
zwp_virtual_keyboard_manager_v1* manager = nullptr;

void onGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    // Of several seats the first one announced is kept.
    if (std::strcmp(interface, "wl_seat") == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, "zwp_virtual_keyboard_manager_v1") == 0)
        manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener LISTENER = {onGlobal, onGlobalRemove};

} // namespace

std::optional<TestKeyboard> addTestKeyboard(const char* keymapName)
{
    TestKeyboard added;
    added.display = wl_display_connect(nullptr);
    if (!added.display)
        return std::nullopt;
    wl_registry* registry = wl_display_get_registry(added.display);
    wl_registry_add_listener(registry, &LISTENER, nullptr);
    // The globals arrive as events, so both pointers are set only once this roundtrip has
    // dispatched them.
    wl_display_roundtrip(added.display);
    if (!seat || !manager)
        return std::nullopt;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    added.keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = xkb_keymap_get_as_string(added.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The terminating zero is counted, since the keymap is passed as a zero-terminated string and
    // the size sent below includes it.
    std::size_t size = std::strlen(text) + 1;
    int fd = memfd_create(keymapName, MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size))
        return std::nullopt;
    added.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    zwp_virtual_keyboard_v1_keymap(added.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    // Requests are only queued until now; this sends them and waits until the compositor has
    // processed them.
    wl_display_roundtrip(added.display);
    return added;
}

} // namespace korvane_wayland_test
