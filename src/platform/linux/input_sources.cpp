// Keyboard layouts through libxkbcommon: the keymap and group that the window system of the run
// gives, else the keymap of xkbcommon's own defaults (XKB_DEFAULT_LAYOUT, ...).
#include "platform/input_sources.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <vector>

#include "platform/linux/key_positions.h"
#include "platform/linux/window_system_calls.h"

namespace platform {

// The keymap, and a state that has the active group locked and no modifier set, so that a key
// looked up in it gives what it types alone.
struct KeyboardLayout {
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

const linux_backend::InputSourceCalls& calls() { return *linux_backend::windowSystemCalls().inputSources; }

} // namespace

void releaseKeyboardLayout(KeyboardLayout* layout)
{
    if (!layout)
        return;
    xkb_state_unref(layout->state);
    xkb_keymap_unref(layout->keymap);
    delete layout;
}

KeyboardLayoutRef copyCurrentKeyboardLayout()
{
    std::optional<linux_backend::CurrentKeymap> current = calls().keymap();
    if (!current || !current->keymap)
        return nullptr;
    xkb_state* state = xkb_state_new(current->keymap);
    if (!state) {
        xkb_keymap_unref(current->keymap);
        return nullptr;
    }
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, current->group);
    return KeyboardLayoutRef(new KeyboardLayout{current->keymap, state});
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

std::optional<std::string> currentInputSourceId() { return calls().sourceId(); }

// Not told here: no way of the Linux backend asks which input method a client uses.
std::optional<std::string> currentInputMethodId() { return std::nullopt; }

} // namespace platform
