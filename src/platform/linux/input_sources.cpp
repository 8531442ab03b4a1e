// Keyboard layouts through libxkbcommon: the X server's current keymap and group when a display
// is reachable, else the keymap that xkbcommon's own defaults give (XKB_DEFAULT_LAYOUT, ...).
//
// Input-source ids read "xkb:" and the layout name of the active group, with its variant in
// parentheses when it has one: "xkb:fr", "xkb:de(nodeadkeys)".
#include "platform/input_sources.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/linux/x11/display.h"
#include "platform/linux/key_positions.h"
#include "platform/linux/x11/server_keymap.h"
#include "platform/linux/x11/x_properties.h"
#include "platform/linux/x11/xcb_xkb.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wayland/layouts.h"
#include "platform/linux/window_system.h"

namespace platform {

// The keymap (a reference to the server's, or the default one in a context of its own), and a
// state that has the active group locked and no modifier set, so that a key looked up in it
// gives what it types alone.
struct KeyboardLayout {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
};

namespace {

// UCKeyTranslate's answer when the output does not fit the buffer.
constexpr std::int32_t OUTPUT_BUFFER_TOO_SMALL = -25340;
constexpr std::size_t MAX_KEY_TEXT_UNITS = 4;

struct DeadKey {
    xkb_keysym_t keysym;
    char32_t spacing;
};

// What a dead key types at once when dead keys are off: its spacing accent.
constexpr std::array DEAD_KEYS = std::to_array<DeadKey>({
    {XKB_KEY_dead_grave, U'`'},
    {XKB_KEY_dead_acute, U'\u00B4'},
    {XKB_KEY_dead_circumflex, U'^'},
    {XKB_KEY_dead_tilde, U'~'},
    {XKB_KEY_dead_macron, U'\u00AF'},
    {XKB_KEY_dead_breve, U'\u02D8'},
    {XKB_KEY_dead_abovedot, U'\u02D9'},
    {XKB_KEY_dead_diaeresis, U'\u00A8'},
    {XKB_KEY_dead_abovering, U'\u02DA'},
    {XKB_KEY_dead_doubleacute, U'\u02DD'},
    {XKB_KEY_dead_caron, U'\u02C7'},
    {XKB_KEY_dead_cedilla, U'\u00B8'},
    {XKB_KEY_dead_ogonek, U'\u02DB'},
    {XKB_KEY_dead_iota, U'\u037A'},
    {XKB_KEY_dead_voiced_sound, U'\u309B'},
    {XKB_KEY_dead_semivoiced_sound, U'\u309C'},
    {XKB_KEY_dead_abovecomma, U'\u1FBF'},         // Greek psili
    {XKB_KEY_dead_abovereversedcomma, U'\u1FFE'}, // Greek dasia
    {XKB_KEY_dead_belowcomma, U','},
    {XKB_KEY_dead_currency, U'\u00A4'},
    {XKB_KEY_dead_lowline, U'_'},
    {XKB_KEY_dead_aboveverticalline, U'\u02C8'},
    {XKB_KEY_dead_belowverticalline, U'\u02CC'},
    {XKB_KEY_dead_longsolidusoverlay, U'/'},
});

// The character that a keysym types alone; 0 for none.
char32_t characterForKeysym(xkb_keysym_t keysym)
{
    for (const DeadKey& dead : DEAD_KEYS)
        if (dead.keysym == keysym)
            return dead.spacing;
    return xkb_keysym_to_utf32(keysym);
}

void appendUtf16(std::u16string& text, char32_t c)
{
    if (c < 0x10000) {
        text.push_back(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

void discardLog(xkb_context*, xkb_log_level, const char*, va_list) {}

void freeLayoutParts(KeyboardLayout& layout)
{
    xkb_state_unref(layout.state);
    xkb_keymap_unref(layout.keymap);
    xkb_context_unref(layout.context);
}

// Takes the X server's keymap of the core keyboard; its active group, or -1 when it cannot.
std::int64_t loadServerKeymap(KeyboardLayout& layout)
{
    xcb_connection_t* connection = linux_backend::displayConnection();
    std::int32_t device = linux_backend::coreKeyboardDevice();
    if (!connection || device < 0)
        return -1;
    // The group is asked for first: its answer comes with the round trip that tells whether the
    // keymap read before is still the server's.
    xcb_xkb_get_state_cookie_t cookie = xcb_xkb_get_state(connection, static_cast<xcb_xkb_device_spec_t>(device));
    xkb_keymap* keymap = linux_backend::serverKeymap();
    xcb_xkb_get_state_reply_t* state = xcb_xkb_get_state_reply(connection, cookie, nullptr);
    if (!keymap || !state) {
        std::free(state);
        return -1;
    }
    std::int64_t group = state->group;
    std::free(state);
    layout.keymap = xkb_keymap_ref(keymap);
    return group;
}

// Splits a comma-separated list of names.
std::vector<std::string> splitNames(std::string_view list)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = list.find(',', start);
        names.emplace_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return names;
        start = comma + 1;
    }
}

// "xkb:" and the group's layout, with its variant in parentheses when it has one.
std::optional<std::string> sourceIdForGroup(std::string_view layouts, std::string_view variants, std::size_t group)
{
    std::vector<std::string> layoutNames = splitNames(layouts);
    if (group >= layoutNames.size() || layoutNames[group].empty())
        return std::nullopt;
    std::string id = "xkb:" + layoutNames[group];
    std::vector<std::string> variantNames = splitNames(variants);
    if (group < variantNames.size() && !variantNames[group].empty())
        id += "(" + variantNames[group] + ")";
    return id;
}

// The id of the X server's current layout, from the rule names that the server publishes on
// the root window and the core keyboard's active group.
std::optional<std::string> serverSourceId(xcb_connection_t* connection, std::int32_t device)
{
    xcb_screen_t* screen = linux_backend::displayScreen();
    xcb_atom_t rulesAtom = linux_backend::atom("_XKB_RULES_NAMES");
    if (!screen || rulesAtom == XCB_ATOM_NONE)
        return std::nullopt;
    // Both questions go out before the first answer is awaited.
    xcb_xkb_get_state_cookie_t stateCookie = xcb_xkb_get_state(connection, static_cast<xcb_xkb_device_spec_t>(device));
    xcb_get_property_cookie_t propertyCookie = xcb_get_property(connection, 0, screen->root, rulesAtom, XCB_ATOM_STRING, 0, 1024);
    xcb_xkb_get_state_reply_t* state = xcb_xkb_get_state_reply(connection, stateCookie, nullptr);
    xcb_get_property_reply_t* property = xcb_get_property_reply(connection, propertyCookie, nullptr);
    if (!state || !property) {
        std::free(state);
        std::free(property);
        return std::nullopt;
    }
    std::size_t group = state->group;
    std::free(state);
    // Rules, model, layouts, variants and options, each ending in a NUL.
    std::string_view value(static_cast<const char*>(xcb_get_property_value(property)),
                           static_cast<std::size_t>(xcb_get_property_value_length(property)));
    std::array<std::string_view, 5> fields{};
    for (std::string_view& field : fields) {
        std::size_t end = value.find('\0');
        field = value.substr(0, end);
        value = end == std::string_view::npos ? std::string_view{} : value.substr(end + 1);
    }
    std::optional<std::string> id = sourceIdForGroup(fields[2], fields[3], group);
    std::free(property);
    return id;
}

// The id of the layout that xkbcommon compiles for empty names: it takes XKB_DEFAULT_LAYOUT,
// else "us", and XKB_DEFAULT_VARIANT only together with a layout from the environment.
std::optional<std::string> defaultSourceId()
{
    const char* layouts = std::getenv("XKB_DEFAULT_LAYOUT");
    if (!layouts || !*layouts)
        return sourceIdForGroup("us", "", 0);
    const char* variants = std::getenv("XKB_DEFAULT_VARIANT");
    return sourceIdForGroup(layouts, variants ? variants : "", 0);
}

} // namespace

void releaseKeyboardLayout(KeyboardLayout* layout)
{
    if (!layout)
        return;
    freeLayoutParts(*layout);
    delete layout;
}

KeyboardLayoutRef copyCurrentKeyboardLayout()
{
    linux_backend::ServerWaitLimit limit;
    KeyboardLayout layout;
    std::int64_t group = loadServerKeymap(layout);
    // A server that stopped answering has a keymap we cannot read; the built-in default
    // would be a guess presented as the user's layout.
    if (group < 0 && linux_backend::displayBroken()) {
        freeLayoutParts(layout);
        return nullptr;
    }
    if (group < 0) {
        group = 0;
        xkb_keymap_unref(layout.keymap);
        layout.keymap = nullptr;
        layout.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!layout.context)
            return nullptr;
        // A keymap that does not compile is an absent layout, not a message on standard error.
        xkb_context_set_log_fn(layout.context, discardLog);
        // On a wlroots compositor, the keymap that the seat's keyboard gives clients.
        if (std::optional<std::string> seat = linux_backend::waylandKeyboard() ? wayland::seatKeymap() : std::nullopt)
            layout.keymap = xkb_keymap_new_from_string(layout.context, seat->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!layout.keymap)
            layout.keymap = xkb_keymap_new_from_names(layout.context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (layout.keymap)
        layout.state = xkb_state_new(layout.keymap);
    if (!layout.state) {
        freeLayoutParts(layout);
        return nullptr;
    }
    xkb_state_update_mask(layout.state, 0, 0, 0, 0, 0, static_cast<xkb_layout_index_t>(group));
    return KeyboardLayoutRef(new KeyboardLayout(layout));
}

std::uint32_t keyboardType() { return 0; }

KeyTranslation translateKeyCode(const KeyboardLayout& layout, KeyCode key, std::uint32_t)
{
    KeyTranslation translation;
    std::uint8_t keycode = linux_backend::xKeycodeForKey(key);
    if (keycode == 0)
        return translation;
    const xkb_keysym_t* keysyms = nullptr;
    int count = xkb_state_key_get_syms(layout.state, keycode, &keysyms);
    for (int i = 0; i < count; ++i) {
        char32_t c = characterForKeysym(keysyms[i]);
        if (c == 0)
            continue;
        appendUtf16(translation.text, c);
    }
    if (translation.text.size() > MAX_KEY_TEXT_UNITS)
        return {OUTPUT_BUFFER_TOO_SMALL, {}};
    return translation;
}

std::optional<std::string> currentInputSourceId()
{
    if (linux_backend::waylandKeyboard() && wayland::seatKeymap())
        return wayland::seatSourceId();
    linux_backend::ServerWaitLimit limit;
    if (xcb_connection_t* connection = linux_backend::displayConnection()) {
        std::int32_t device = linux_backend::coreKeyboardDevice();
        if (device >= 0)
            return serverSourceId(connection, device);
    }
    if (linux_backend::displayBroken())
        return std::nullopt;
    return defaultSourceId();
}

} // namespace platform
