// A window that records the keyboard as an ordinary X client sees it. It takes the focus,
// then prints one line per event on standard output:
//   READY <window> <pid>
//   P <server time ms> <keycode> <state hex> <keysym name> <text as UTF-8 hex, or ->
//   R <server time ms> <keycode> <state hex> <keysym name>
//   M                  (a MappingNotify: the keyboard mapping changed)
// The text is what this client's own XKB keymap gives for the key in the event's state, the
// way toolkits look keys up. The keymap is read again whenever the server announces a change.
//
// It answers _NET_WM_PING in turn with the events before it, as toolkits do.
//
// With --lazy first, the text comes instead from the core keyboard mapping as the server has it
// when the press is handled, the way a client that looks keys up only on demand reads it; such
// a client does not answer pings either.
//
// With --mapping-changes, it opens no window and only prints "M" for each MappingNotify, as a
// client that does not speak XKB gets them.
//
// Usage: korvane-x11-recorder [--lazy | --mapping-changes] [title] [instance] [class]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <poll.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include "platform/linux/x11/xcb_xkb.h"
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace {

xcb_connection_t* connection = nullptr;
bool lazy = false;
xkb_context* context = nullptr;
xkb_keymap* keymap = nullptr;
std::int32_t device = -1;

xcb_atom_t internAtom(const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

void loadKeymap()
{
    xkb_keymap* fresh = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!fresh)
        return;
    xkb_keymap_unref(keymap);
    keymap = fresh;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text.empty() ? "-" : text;
}

// The keysym of a key as the core mapping has it now: the group's plain or Shift level, the
// first group when the key has nothing in the event's group.
xkb_keysym_t coreKeysym(const xcb_key_press_event_t* event)
{
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, event->detail, 1), nullptr);
    if (!reply)
        return XKB_KEY_NoSymbol;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    int count = xcb_get_keyboard_mapping_keysyms_length(reply);
    int level = (event->state & XCB_MOD_MASK_SHIFT) ? 1 : 0;
    int group = (event->state >> 13) & 3;
    xkb_keysym_t sym = XKB_KEY_NoSymbol;
    if (group * 2 + level < count)
        sym = syms[group * 2 + level];
    if (sym == XKB_KEY_NoSymbol && level < count)
        sym = syms[level];
    if (sym == XKB_KEY_NoSymbol && level == 1 && count > 0)
        sym = syms[0];
    std::free(reply);
    return sym;
}

void recordKey(bool press, const xcb_key_press_event_t* event)
{
    if (lazy && press) {
        xkb_keysym_t sym = coreKeysym(event);
        char name[64] = "NoSymbol";
        char text[64] = "";
        if (sym != XKB_KEY_NoSymbol) {
            xkb_keysym_get_name(sym, name, sizeof name);
            xkb_keysym_to_utf8(sym, text, sizeof text);
        }
        std::printf("P %u %u %x %s %s\n", event->time, event->detail, event->state, name, hex(text).c_str());
        return;
    }
    xkb_state* state = xkb_state_new(keymap);
    xkb_layout_index_t group = (event->state >> 13) & 3;
    xkb_state_update_mask(state, event->state & 0xff, 0, 0, 0, 0, group);
    xkb_keysym_t sym = xkb_state_key_get_one_sym(state, event->detail);
    char name[64] = "NoSymbol";
    if (sym != XKB_KEY_NoSymbol)
        xkb_keysym_get_name(sym, name, sizeof name);
    if (press) {
        char text[64] = "";
        xkb_state_key_get_utf8(state, event->detail, text, sizeof text);
        std::printf("P %u %u %x %s %s\n", event->time, event->detail, event->state, name, hex(text).c_str());
    } else {
        std::printf("R %u %u %x %s\n", event->time, event->detail, event->state, name);
    }
    xkb_state_unref(state);
}

void setText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& text)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && std::strcmp(argv[1], "--lazy") == 0) {
        lazy = true;
        --argc;
        ++argv;
    }
    if (argc > 1 && std::strcmp(argv[1], "--mapping-changes") == 0) {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            return 1;
        std::printf("READY\n");
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY)
                std::printf("M\n");
            std::free(event);
        }
        return 0;
    }
    std::string title = argc > 1 ? argv[1] : "Korvane recorder";
    std::string instance = argc > 2 ? argv[2] : "korvane-recorder";
    std::string className = argc > 3 ? argv[3] : "KorvaneRecorder";

    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "recorder: no display\n");
        return 1;
    }
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "recorder: no XKB\n");
        return 1;
    }
    context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    device = xkb_x11_get_core_keyboard_device_id(connection);
    loadKeymap();
    std::uint16_t xkbEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, xkbEvents, 0, xkbEvents, 0xff, 0xff, nullptr);
    std::uint8_t xkbBase = xcb_get_extension_data(connection, &xcb_xkb_id)->first_event;

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t window = xcb_generate_id(connection);
    std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                                       XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 400, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_atom_t utf8 = internAtom("UTF8_STRING");
    setText(window, internAtom("_NET_WM_NAME"), utf8, title);
    setText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
    std::string wmClass = instance + '\0' + className + '\0';
    setText(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
    std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_atom_t protocols = internAtom("WM_PROTOCOLS");
    xcb_atom_t ping = internAtom("_NET_WM_PING");
    if (!lazy)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1, &ping);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    // Ask the window manager to activate us, and take the focus ourselves as well, until the
    // focus has arrived: a window manager busy with a window that just went away may refuse.
    auto takeFocus = [&] {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = internAtom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        xcb_flush(connection);
    };
    bool mapped = false;
    bool ready = false;
    for (;;) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                return 1;
            if (mapped && !ready)
                takeFocus();
            pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&fd, 1, ready ? -1 : 50);
            continue;
        }
        std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY && !mapped) {
            mapped = true;
            takeFocus();
        } else if (type == XCB_FOCUS_IN && !ready) {
            ready = true;
            std::printf("READY %u %u\n", window, pid);
        } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            recordKey(type == XCB_KEY_PRESS, reinterpret_cast<xcb_key_press_event_t*>(event));
        } else if (type == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == protocols && message->data.data32[0] == ping) {
                message->window = screen->root;
                xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(message));
                xcb_flush(connection);
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            std::printf("M\n");
        } else if (type == xkbBase) {
            loadKeymap();
        }
        std::free(event);
    }
    return 0;
}
