#include "platform/linux/key_strokes.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include <xkbcommon/xkbcommon-compose.h>

#include "platform/linux/keymaps.h"
#include "platform/linux/typed_characters.h"

namespace platform::linux_backend {
namespace {

constexpr std::uint32_t EVDEV_OFFSET = 8;
// Keys past the X keycode range (such as the Euro key at 443 of the evdev keymaps) never reach
// X clients through Xwayland: only keys an X client can read are pressed.
constexpr xkb_keycode_t HIGHEST_KEY = 255;

struct StateFree {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using StateRef = std::unique_ptr<xkb_state, StateFree>;

// What a modifier key does for the search: the roles the helper presses.
enum class Role { shift, control, alt, levelThree, levelFive };
constexpr std::size_t ROLE_COUNT = 5;

// The keysyms that name each role's keys, and the keycodes tried first: the keys a PC
// keyboard really has (left Shift and Control, left Alt, right Alt for AltGr) before the
// keymap's virtual ones.
struct RoleKeys {
    std::array<xkb_keysym_t, 2> keysyms;
    std::array<xkb_keycode_t, 3> preferred;
};
constexpr std::array<RoleKeys, ROLE_COUNT> ROLE_KEYS{{
    {{XKB_KEY_Shift_L, XKB_KEY_Shift_R}, {50, 62, 0}},
    {{XKB_KEY_Control_L, XKB_KEY_Control_R}, {37, 105, 0}},
    {{XKB_KEY_Alt_L, XKB_KEY_Meta_L}, {64, 0, 0}},
    {{XKB_KEY_ISO_Level3_Shift, XKB_KEY_Mode_switch}, {108, 92, 0}},
    {{XKB_KEY_ISO_Level5_Shift, XKB_KEY_NoSymbol}, {0, 0, 0}},
}};

// The levels' modifier keys in the order they are tried: fewer keys first.
constexpr std::array<std::array<int, 3>, 8> LEVEL_COMBINATIONS{{
    {-1, -1, -1},
    {int(Role::shift), -1, -1},
    {int(Role::levelThree), -1, -1},
    {int(Role::levelThree), int(Role::shift), -1},
    {int(Role::levelFive), -1, -1},
    {int(Role::levelFive), int(Role::shift), -1},
    {int(Role::levelFive), int(Role::levelThree), -1},
    {int(Role::levelFive), int(Role::levelThree), int(Role::shift)},
}};

// One way to type a keysym: the modifier keys held around one key (X keycodes).
struct Stroke {
    xkb_keycode_t key = 0;
    std::array<xkb_keycode_t, 3> held{};
    std::size_t heldCount = 0;
};

StateRef stateInGroup(xkb_keymap* keymap, xkb_layout_index_t group)
{
    StateRef state(xkb_state_new(keymap));
    if (state)
        xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, group);
    return state;
}

// True when pressing the key alone holds a modifier (not a lock or a latch that outlives it).
bool holdsModifier(xkb_keymap* keymap, xkb_layout_index_t group, xkb_keycode_t key)
{
    StateRef state = stateInGroup(keymap, group);
    if (!state)
        return false;
    xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
    const bool held = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED) != 0;
    xkb_state_update_key(state.get(), key, XKB_KEY_UP);
    return held && xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_EFFECTIVE) == 0;
}

bool keyHasSymbol(xkb_keymap* keymap, xkb_layout_index_t group, xkb_keycode_t key, const RoleKeys& role)
{
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, key, group, 0, &syms) != 1)
        return false;
    return syms[0] != XKB_KEY_NoSymbol && (syms[0] == role.keysyms[0] || syms[0] == role.keysyms[1]);
}

// The keys of the group that hold each role's modifier; 0 where the keymap has none.
std::array<xkb_keycode_t, ROLE_COUNT> findModifierKeys(xkb_keymap* keymap, xkb_layout_index_t group)
{
    std::array<xkb_keycode_t, ROLE_COUNT> keys{};
    const xkb_keycode_t lowest = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), EVDEV_OFFSET);
    const xkb_keycode_t highest = std::min(xkb_keymap_max_keycode(keymap), HIGHEST_KEY);
    for (std::size_t role = 0; role < ROLE_COUNT; ++role) {
        const RoleKeys& wanted = ROLE_KEYS[role];
        auto fits = [&](xkb_keycode_t key) {
            return key >= lowest && key <= highest && keyHasSymbol(keymap, group, key, wanted) &&
                   holdsModifier(keymap, group, key);
        };
        for (xkb_keycode_t key : wanted.preferred)
            if (key != 0 && fits(key)) {
                keys[role] = key;
                break;
            }
        for (xkb_keycode_t key = lowest; keys[role] == 0 && key <= highest; ++key)
            if (fits(key))
                keys[role] = key;
    }
    return keys;
}

// Every keysym that one key of the group types, with the fewest modifier keys held.
struct StrokeTable {
    std::array<xkb_keycode_t, ROLE_COUNT> modifierKeys{};
    std::unordered_map<xkb_keysym_t, Stroke> strokes;
};

StrokeTable buildStrokeTable(xkb_keymap* keymap, xkb_layout_index_t group)
{
    StrokeTable table;
    table.modifierKeys = findModifierKeys(keymap, group);
    const xkb_keycode_t lowest = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), EVDEV_OFFSET);
    const xkb_keycode_t highest = std::min(xkb_keymap_max_keycode(keymap), HIGHEST_KEY);
    for (const std::array<int, 3>& combination : LEVEL_COMBINATIONS) {
        Stroke held;
        bool complete = true;
        for (int role : combination) {
            if (role < 0)
                continue;
            const xkb_keycode_t key = table.modifierKeys[static_cast<std::size_t>(role)];
            if (key == 0)
                complete = false;
            held.held[held.heldCount++] = key;
        }
        if (!complete)
            continue;
        // The keys are looked up as a client reads them: the modifier keys really down.
        StateRef state = stateInGroup(keymap, group);
        if (!state)
            break;
        for (std::size_t i = 0; i < held.heldCount; ++i)
            xkb_state_update_key(state.get(), held.held[i], XKB_KEY_DOWN);
        for (xkb_keycode_t key = lowest; key <= highest; ++key) {
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), key);
            if (sym == XKB_KEY_NoSymbol || table.strokes.count(sym))
                continue;
            // A modifier key reached through another modifier types nothing.
            if (holdsModifier(keymap, group, key))
                continue;
            Stroke stroke = held;
            stroke.key = key;
            table.strokes.emplace(sym, stroke);
        }
    }
    return table;
}

void pressStroke(const Stroke& stroke, std::vector<KeyAction>& actions)
{
    for (std::size_t i = 0; i < stroke.heldCount; ++i)
        actions.push_back({static_cast<std::uint16_t>(stroke.held[i] - EVDEV_OFFSET), true});
    actions.push_back({static_cast<std::uint16_t>(stroke.key - EVDEV_OFFSET), true});
    actions.push_back({static_cast<std::uint16_t>(stroke.key - EVDEV_OFFSET), false});
    for (std::size_t i = stroke.heldCount; i > 0; --i)
        actions.push_back({static_cast<std::uint16_t>(stroke.held[i - 1] - EVDEV_OFFSET), false});
}

bool isDeadKeysym(xkb_keysym_t sym) { return sym >= XKB_KEY_dead_grave && sym <= 0xfe8f; }

// The locale whose compose sequences the clients read, as they pick it.
std::string composeLocale()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

// A dead key and a base key, each typed by one stroke.
struct DeadSequence {
    Stroke dead;
    Stroke base;
};

// What each dead key of the group composes with each key the group types, by the character
// composed. Read only for a text that has a character no key gives.
std::unordered_map<char32_t, DeadSequence> composedCharacters(const StrokeTable& table)
{
    std::unordered_map<char32_t, DeadSequence> composed;
    xkb_context* context = newQuietContext();
    if (!context)
        return composed;
    const std::string locale = composeLocale();
    xkb_compose_table* compose = xkb_compose_table_new_from_locale(context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    xkb_compose_state* state = compose ? xkb_compose_state_new(compose, XKB_COMPOSE_STATE_NO_FLAGS) : nullptr;
    if (state) {
        for (const auto& [dead, deadStroke] : table.strokes) {
            if (!isDeadKeysym(dead))
                continue;
            for (const auto& [base, baseStroke] : table.strokes) {
                if (isDeadKeysym(base))
                    continue;
                xkb_compose_state_reset(state);
                xkb_compose_state_feed(state, dead);
                xkb_compose_state_feed(state, base);
                if (xkb_compose_state_get_status(state) != XKB_COMPOSE_COMPOSED)
                    continue;
                const char32_t character = xkb_keysym_to_utf32(xkb_compose_state_get_one_sym(state));
                if (character != 0)
                    composed.emplace(character, DeadSequence{deadStroke, baseStroke});
            }
        }
    }
    xkb_compose_state_unref(state);
    xkb_compose_table_unref(compose);
    xkb_context_unref(context);
    return composed;
}

} // namespace

std::variant<TextKeys, UntypableCharacter> planText(xkb_keymap* keymap, xkb_layout_index_t group,
                                                    std::u32string_view text)
{
    const StrokeTable table = buildStrokeTable(keymap, group);
    std::optional<std::unordered_map<char32_t, DeadSequence>> composed;
    TextKeys keys;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char32_t character = text[index];
        const xkb_keysym_t sym = typedKeysym(character);
        bool withDeadKey = false;
        if (sym != XKB_KEY_NoSymbol) {
            if (auto found = table.strokes.find(sym); found != table.strokes.end()) {
                pressStroke(found->second, keys.actions);
            } else {
                if (!composed)
                    composed = composedCharacters(table);
                auto sequence = composed->find(character);
                if (sequence == composed->end())
                    return UntypableCharacter{character, index};
                pressStroke(sequence->second.dead, keys.actions);
                pressStroke(sequence->second.base, keys.actions);
                withDeadKey = true;
            }
        }
        keys.characterEnds.push_back(keys.actions.size());
        keys.composed.push_back(withDeadKey);
    }
    return keys;
}

std::optional<std::uint16_t> modifierKeyFor(xkb_keymap* keymap, xkb_layout_index_t group, ModifierKeys modifier)
{
    Role role;
    if (modifier & MODIFIER_CONTROL)
        role = Role::control;
    else if (modifier & MODIFIER_ALT)
        role = Role::alt;
    else if (modifier & MODIFIER_SHIFT)
        role = Role::shift;
    else
        return std::nullopt;
    const xkb_keycode_t key = findModifierKeys(keymap, group)[static_cast<std::size_t>(role)];
    if (key == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(key - EVDEV_OFFSET);
}

std::optional<std::vector<KeyAction>> planChord(xkb_keymap* keymap, xkb_layout_index_t group, const Chord& chord)
{
    const StrokeTable table = buildStrokeTable(keymap, group);
    std::vector<xkb_keycode_t> modifiers;
    const bool control = chord.modifiers & MODIFIER_CONTROL;
    const std::array<std::pair<bool, Role>, 3> wanted{{
        {control, Role::control},
        {(chord.modifiers & MODIFIER_ALT) != 0, Role::alt},
        {(chord.modifiers & MODIFIER_SHIFT) != 0, Role::shift},
    }};
    for (const auto& [on, role] : wanted) {
        if (!on)
            continue;
        const xkb_keycode_t modifier = table.modifierKeys[static_cast<std::size_t>(role)];
        if (modifier == 0)
            return std::nullopt;
        modifiers.push_back(modifier);
    }
    xkb_keycode_t pressed = chord.key;
    if (chord.letter != 0 && control) {
        // The letter's own key, when a plain key of the group in effect has it.
        auto found = table.strokes.find(xkb_utf32_to_keysym(chord.letter));
        if (found != table.strokes.end() && found->second.heldCount == 0)
            pressed = found->second.key;
    }
    std::vector<KeyAction> actions;
    for (xkb_keycode_t modifier : modifiers)
        actions.push_back({static_cast<std::uint16_t>(modifier - EVDEV_OFFSET), true});
    actions.push_back({static_cast<std::uint16_t>(pressed - EVDEV_OFFSET), true});
    actions.push_back({static_cast<std::uint16_t>(pressed - EVDEV_OFFSET), false});
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        actions.push_back({static_cast<std::uint16_t>(*modifier - EVDEV_OFFSET), false});
    return actions;
}

} // namespace platform::linux_backend
