// Hot keys on X are passive key grabs on the root window. Each is grabbed once for every
// combination of Caps Lock and Num Lock, so that a lit lock key does not disable it.
#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

#include "platform/linux/x11/calls.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/xcb_xkb.h"
#include "platform/linux/x11/xkb_modifiers.h"

namespace platform::x11 {
namespace {

struct Registration {
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;
    HotKeyId id;
    bool down = false; // pressed and not yet released: repeats are not new presses
};

HotKeyHandler installedHandler = nullptr;
std::vector<Registration> registrations;
bool loopStopped = false;
std::uint16_t lockMasks = XCB_MOD_MASK_LOCK;

std::uint16_t xModifiers(linux_backend::ModifierKeys keys)
{
    std::uint16_t mask = 0;
    if (keys & linux_backend::MODIFIER_CONTROL)
        mask |= XCB_MOD_MASK_CONTROL;
    if (keys & linux_backend::MODIFIER_ALT)
        mask |= XCB_MOD_MASK_1;
    if (keys & linux_backend::MODIFIER_SHIFT)
        mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

// The core modifier that Num Lock sets (usually Mod2), from the server's modifier mapping.
std::uint16_t numLockMask(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_keycode_t minKeycode = setup->min_keycode;
    std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - minKeycode + 1);
    xcb_get_keyboard_mapping_reply_t* keymap =
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, minKeycode, count), nullptr);
    xcb_get_modifier_mapping_reply_t* modmap =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    std::uint16_t mask = 0;
    if (keymap && modmap) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keymap);
        int symCount = xcb_get_keyboard_mapping_keysyms_length(keymap);
        int perKey = keymap->keysyms_per_keycode;
        const xcb_keycode_t* modKeys = xcb_get_modifier_mapping_keycodes(modmap);
        int perModifier = modmap->keycodes_per_modifier;
        constexpr xcb_keysym_t XK_Num_Lock = 0xff7f;
        for (int modifier = 0; modifier < 8 && !mask; ++modifier)
            for (int j = 0; j < perModifier && !mask; ++j) {
                xcb_keycode_t key = modKeys[modifier * perModifier + j];
                if (key < minKeycode || perKey == 0)
                    continue;
                for (int level = 0; level < perKey; ++level) {
                    int index = (key - minKeycode) * perKey + level;
                    if (index < symCount && syms[index] == XK_Num_Lock) {
                        mask = static_cast<std::uint16_t>(1u << modifier);
                        break;
                    }
                }
            }
    }
    std::free(keymap);
    std::free(modmap);
    return mask;
}

std::vector<std::uint16_t> lockCombinations()
{
    std::vector<std::uint16_t> combinations{0};
    for (std::uint16_t bit = 1; bit != 0 && bit <= lockMasks; bit = static_cast<std::uint16_t>(bit << 1))
        if (lockMasks & bit) {
            std::size_t count = combinations.size();
            for (std::size_t i = 0; i < count; ++i)
                combinations.push_back(static_cast<std::uint16_t>(combinations[i] | bit));
        }
    return combinations;
}

void dispatchKeyEvent(const xcb_generic_event_t* generic)
{
    std::uint8_t type = generic->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto* event = reinterpret_cast<const xcb_key_press_event_t*>(generic);
        std::uint16_t modifiers = event->state & 0xff & static_cast<std::uint16_t>(~lockMasks);
        for (Registration& registration : registrations) {
            if (registration.keycode != event->detail || registration.modifiers != modifiers)
                continue;
            if (registration.down)
                continue; // auto-repeat of a held hot key
            registration.down = true;
            if (installedHandler)
                installedHandler(HotKeyEvent{registration.id});
        }
    } else if (type == XCB_KEY_RELEASE) {
        const auto* event = reinterpret_cast<const xcb_key_release_event_t*>(generic);
        for (Registration& registration : registrations)
            if (registration.keycode == event->detail)
                registration.down = false;
    }
}

linux_backend::HotKeyResult installHandler(HotKeyHandler handler)
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection || rootWindow() == XCB_NONE)
        return linux_backend::HotKeyResult::unavailable;
    installedHandler = handler;
    lockMasks = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask(connection));
    if (hasXkb()) {
        // Held keys then repeat as presses without releases between them, which tells a
        // repeat from a new press.
        std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(xcb_xkb_per_client_flags_reply(
            connection,
            xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0),
            nullptr));
    }
    // A server that went away or stopped answering meanwhile could deliver no press.
    if (displayBroken())
        return linux_backend::HotKeyResult::unavailable;
    return linux_backend::HotKeyResult::done;
}

linux_backend::HotKeyResult registerKey(const linux_backend::HotKey& hotKey, HotKeyId id)
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection || !installedHandler)
        return linux_backend::HotKeyResult::unavailable;
    const std::uint8_t keycode = hotKey.key;
    const std::uint16_t modifiers = xModifiers(hotKey.modifiers);
    // Command and Control are one key here, so two accelerators can be the same hot key; the
    // server would let us grab it twice and report one press as both.
    for (const Registration& registration : registrations)
        if (registration.keycode == keycode && registration.modifiers == modifiers)
            return linux_backend::HotKeyResult::taken;
    std::vector<std::uint16_t> granted;
    bool refused = false;
    for (std::uint16_t locks : lockCombinations()) {
        std::uint16_t mask = static_cast<std::uint16_t>(modifiers | locks);
        xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, rootWindow(), mask, keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            refused = true;
            break;
        }
        granted.push_back(mask);
    }
    if (refused) {
        // Half a hot key would work only with some lock keys lit; give back what was granted.
        for (std::uint16_t mask : granted)
            xcb_ungrab_key(connection, keycode, rootWindow(), mask);
        xcb_flush(connection);
        return linux_backend::HotKeyResult::taken;
    }
    registrations.push_back({keycode, modifiers, id, false});
    return linux_backend::HotKeyResult::done;
}

void runLoop()
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return;
    {
        ServerWaitLimit limit;
        xcb_flush(connection);
    }
    // Waiting for a press is not bounded: the user may press nothing for hours. The wait ends
    // with no event when the connection breaks.
    while (!loopStopped) {
        xcb_generic_event_t* event = waitForEvent();
        if (!event)
            return;
        // Errors of requests whose outcome nothing waits for arrive here too; they are
        // dropped, like every event that is not a key of ours.
        if (event->response_type != 0)
            dispatchKeyEvent(event);
        std::free(event);
    }
}

void stopLoop() { loopStopped = true; }

} // namespace

const linux_backend::HotKeyCalls X11_HOT_KEYS{installHandler, registerKey, runLoop, stopLoop};

} // namespace platform::x11
