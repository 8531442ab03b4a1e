/*
 * Finds how to type a character on the keyboard as it is, and which keycodes are free to be bound.
 * loadTypingKeymap takes the server's keymap and indexes its keys by symbol and by code point; the
 * searches work on that loaded copy and find nothing until it is there. A search takes candidate
 * keys from the index, then tries them in a scratch XKB state under each group and level, so that
 * libxkbcommon decides what a client would read. None of this sends a key or changes the server's
 * mapping.
 */
#include "platform/linux/x11/typing_keymap.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include "platform/linux/x11/xcb_xkb.h"
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/typed_characters.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/server_keymap.h"

namespace platform::x11 {
namespace {

// Which keys carry a value (a key symbol, a code point): sorted pairs, one allocation for a
// whole keymap.
struct KeyIndex {
    // Sorted by value, then by keycode, once seal has run; keysOf relies on that order.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> entries;

    // The narrowing loses nothing, as indexKeymap stops before keycode 256.
    void add(std::uint32_t value, xkb_keycode_t key) { entries.emplace_back(value, static_cast<std::uint8_t>(key)); }
    // Call after the last add and before the first keysOf. Duplicates are normal: a key with the
    // same symbol in two groups is added twice.
    void seal()
    {
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    }
    // The keys that carry the value, lowest keycode first.
    std::vector<std::uint8_t> keysOf(std::uint32_t value) const
    {
        // No keycode is below 0, so this lands on the first entry of the value, or past the place
        // where it would be.
        auto first = std::lower_bound(entries.begin(), entries.end(), std::pair<std::uint32_t, std::uint8_t>{value, 0});
        std::vector<std::uint8_t> keys;
        for (auto it = first; it != entries.end() && it->first == value; ++it)
            keys.push_back(it->second);
        return keys;
    }
};

// Holds a reference of its own to the keymap, so it outlives the copy in server_keymap.cpp. The
// two indexes describe exactly this keymap and must be rebuilt or emptied along with it.
struct LoadedKeymap {
    xkb_keymap* keymap = nullptr;
    KeyIndex keysBySym;
    KeyIndex keysByCodepoint;
};

LoadedKeymap loaded;

bool isKeypadSym(xkb_keysym_t sym) { return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal; }

// Indexes which keys carry which symbols, at any level of any group. Keypad symbols are left
// out: what they type turns with Num Lock.
void indexKeymap()
{
    loaded.keysBySym = {};
    loaded.keysByCodepoint = {};
    xkb_keymap* keymap = loaded.keymap;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap) && key < 256; ++key) {
        for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts_for_key(keymap, key); ++layout) {
            for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, key, layout); ++level) {
                const xkb_keysym_t* syms = nullptr;
                // Levels with no symbol or with several are skipped: a stroke must give exactly
                // one symbol.
                if (xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms) != 1 || isKeypadSym(syms[0]))
                    continue;
                loaded.keysBySym.add(syms[0], key);
                // Symbols that stand for no character, such as Shift_L, give 0 and are found by
                // symbol only.
                if (std::uint32_t codepoint = xkb_keysym_to_utf32(syms[0]))
                    loaded.keysByCodepoint.add(codepoint, key);
            }
        }
    }
    loaded.keysBySym.seal();
    loaded.keysByCodepoint.seal();
}

// One character can have several key symbols: Cyrillic_a and the Unicode symbol for U+0430 both
// type а. The code point lets either match, and a target with code point 0 matches by symbol
// alone.
bool produces(xkb_keysym_t sym, const Target& target)
{
    if (sym == XKB_KEY_NoSymbol)
        return false;
    return sym == target.keysym || (target.codepoint != 0 && xkb_keysym_to_utf32(sym) == target.codepoint);
}

// The keys that carry the target somewhere in the keymap, lowest keycode first.
std::vector<std::uint8_t> candidateKeys(const Target& target)
{
    std::vector<std::uint8_t> keys = loaded.keysBySym.keysOf(target.keysym);
    // Being a candidate says only that the symbol is somewhere on the key. Whether it can be
    // reached in the present state is for the caller to test.
    if (target.codepoint != 0) {
        std::vector<std::uint8_t> byCodepoint = loaded.keysByCodepoint.keysOf(target.codepoint);
        keys.insert(keys.end(), byCodepoint.begin(), byCodepoint.end());
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// A level key (Shift, AltGr) of a group: the key and the modifiers its press sets there.
struct LevelKey {
    std::uint8_t keycode = 0;
    xkb_mod_mask_t mods = 0;
};

// Finds a key whose symbol in the group is one of these and whose press sets modifiers.
std::optional<LevelKey> levelKey(std::initializer_list<xkb_keysym_t> syms, xkb_layout_index_t group)
{
    for (xkb_keysym_t sym : syms) {
        // Each key is pressed in a fresh state with only the group set, so the modifiers read
        // afterwards come from this key alone.
        for (std::uint8_t key : loaded.keysBySym.keysOf(sym)) {
            xkb_state* pressed = xkb_state_new(loaded.keymap);
            if (!pressed)
                return std::nullopt;
            xkb_state_update_mask(pressed, 0, 0, 0, 0, 0, group);
            // Read before the press: the key's own modifier could move it to another level and
            // change its symbol.
            bool isIt = xkb_state_key_get_one_sym(pressed, key) == sym;
            xkb_state_update_key(pressed, key, XKB_KEY_DOWN);
            xkb_mod_mask_t mods = xkb_state_serialize_mods(pressed, XKB_STATE_MODS_DEPRESSED);
            xkb_state_unref(pressed);
            // A key that has the symbol but sets no modifier cannot reach a level, so the search
            // goes on to the next one.
            if (isIt && mods != 0)
                return LevelKey{key, mods};
        }
    }
    return std::nullopt;
}

// True when a client reads the target from the key in the state. Exact: the symbol of the key's
// level is the target itself, so that no client has to turn its case for Caps Lock (toolkits
// turn the case of some symbols differently, or not at all).
bool reads(xkb_state* state, xkb_keycode_t key, const Target& target, bool exact)
{
    if (!produces(xkb_state_key_get_one_sym(state, key), target))
        return false;
    if (!exact)
        return true;
    // From here on the state does give the target. What is left to settle is whether that needed
    // Caps Lock's change of case.
    xkb_mod_index_t lock = xkb_keymap_mod_get_index(loaded.keymap, XKB_MOD_NAME_CAPS);
    if (lock == XKB_MOD_INVALID || xkb_state_mod_index_is_active(state, lock, XKB_STATE_MODS_EFFECTIVE) <= 0)
        return true;
    // The key's type used Lock to choose the level, as an alphabetic type does, so the symbol is
    // the level's own.
    if (xkb_state_mod_index_is_consumed(state, key, lock) == 1)
        return true;
    xkb_layout_index_t layout = xkb_state_key_get_layout(state, key);
    xkb_level_index_t level = xkb_state_key_get_level(state, key, layout);
    const xkb_keysym_t* syms = nullptr;
    // Compares the symbol stored at the level, before any change of case. With Caps Lock on, a
    // two-level key holding a reads as A; for the target A the stored a does not match, and the
    // key is refused.
    return xkb_keymap_key_get_syms_by_level(loaded.keymap, key, layout, level, &syms) == 1 && produces(syms[0], target);
}

// Runs the search over the group in effect, then (when no group is held or latched, so that a
// locked group is the group in effect) over the other groups of the keymap.
template <typename Try>
std::optional<Stroke> searchGroups(const ModifierState& state, Try tryGroup)
{
    // An empty entry means the group in effect, with no switch needed. With three groups and group
    // 1 locked, the order is: in effect, 0, 2.
    std::vector<std::optional<std::uint8_t>> groups{std::nullopt};
    // The effective group is the sum of base, latched and locked, so locking another group gives
    // that group only while the first two are 0.
    if (state.baseGroup == 0 && state.latchedGroup == 0)
        for (xkb_layout_index_t group = 0; group < xkb_keymap_num_layouts(loaded.keymap) && group < 4; ++group)
            if (group != state.lockedGroup)
                groups.push_back(static_cast<std::uint8_t>(group));
    xkb_state* scratch = xkb_state_new(loaded.keymap);
    if (!scratch)
        return std::nullopt;
    std::optional<Stroke> stroke;
    for (std::optional<std::uint8_t> group : groups) {
        // Sets the whole state anew each time, so the modifiers of one attempt do not linger into
        // the next. Latched modifiers are counted as held, and Caps Lock and Num Lock stay as
        // locked.
        auto setState = [&](xkb_mod_mask_t added) {
            xkb_state_update_mask(scratch, state.baseMods | state.latchedMods | added, 0, state.lockedMods,
                                  group ? 0 : static_cast<xkb_layout_index_t>(state.baseGroup),
                                  group ? 0 : static_cast<xkb_layout_index_t>(state.latchedGroup),
                                  group ? *group : state.lockedGroup);
        };
        // The callback reads the group in effect from the scratch state before it sets a level, so
        // the state must be ready by then.
        setState(0);
        stroke = tryGroup(scratch, group, setState);
        if (stroke)
            break;
    }
    xkb_state_unref(scratch);
    return stroke;
}


} // namespace

// The code point 0 on Return and Tab makes them match by key symbol alone.
std::optional<Target> targetOf(std::uint32_t codepoint)
{
    xkb_keysym_t keysym = linux_backend::typedKeysym(codepoint);
    if (keysym == XKB_KEY_NoSymbol)
        return std::nullopt;
    // Line breaks and tab are keys of their own, not characters that a binding could type.
    if (keysym == XKB_KEY_Return || keysym == XKB_KEY_Tab)
        return Target{keysym, 0};
    return Target{keysym, codepoint};
}

// A second symbol of 0 means no pair, and the first is then the target's own symbol. Both a and A
// give {a, A}, while 1 gives {1, 0}.
CasePair casePairOf(const Target& target)
{
    // Only a pair that maps both ways and names real characters: the case tables of key
    // symbols have holes and wrong entries (the capital of ß is no key symbol there).
    xkb_keysym_t lower = xkb_keysym_to_lower(target.keysym);
    xkb_keysym_t upper = xkb_keysym_to_upper(lower);
    bool paired = lower != upper && (target.keysym == lower || target.keysym == upper) &&
                  xkb_keysym_to_lower(upper) == lower && xkb_keysym_to_utf32(lower) != 0 && xkb_keysym_to_utf32(upper) != 0;
    return paired ? CasePair{lower, upper} : CasePair{target.keysym, 0};
}

// On failure the keymap loaded before, if there is one, stays in place with its indexes.
bool loadTypingKeymap()
{
    xkb_keymap* keymap = serverKeymap();
    if (!keymap)
        return false;
    // Comparing pointers is enough: our reference keeps the old keymap alive, so a new one cannot
    // get the same address.
    if (keymap == loaded.keymap)
        return true;
    xkb_keymap_unref(loaded.keymap);
    // serverKeymap only lends the keymap, so a reference is taken to keep it past the next call
    // there.
    loaded.keymap = xkb_keymap_ref(keymap);
    indexKeymap();
    return true;
}

// Drops both copies. Until loadTypingKeymap succeeds again, the searches find nothing and no
// keycode counts as spare.
void forgetLoadedKeymap()
{
    forgetServerKeymap();
    xkb_keymap_unref(loaded.keymap);
    loaded.keymap = nullptr;
    loaded.keysBySym = {};
    loaded.keysByCodepoint = {};
}

// With only set, the listed keys are the ones allowed; without it, they are the ones left out, so
// an empty list then admits every key.
bool KeyScope::admits(std::uint8_t key) const
{
    return (std::find(keys.begin(), keys.end(), key) != keys.end()) == only;
}

// Tries groups first, then levels, then keys, and takes the first hit. A character that needs
// AltGr in the group in effect is thus preferred to a plain key in another group.
std::optional<Stroke> findStroke(const Target& target, const ModifierState& state, KeyScope scope, bool exact)
{
    if (!loaded.keymap)
        return std::nullopt;
    std::vector<std::uint8_t> keys = candidateKeys(target);
    std::erase_if(keys, [&](std::uint8_t key) { return !scope.admits(key); });
    if (keys.empty())
        return std::nullopt;
    return searchGroups(state, [&](xkb_state* scratch, std::optional<std::uint8_t> group, auto setState) -> std::optional<Stroke> {
        // Shift and AltGr are looked up anew for each group, since a key may carry another symbol
        // there or set other modifiers.
        xkb_layout_index_t inEffect = xkb_state_serialize_layout(scratch, XKB_STATE_LAYOUT_EFFECTIVE);
        std::optional<LevelKey> shift = levelKey({XKB_KEY_Shift_L, XKB_KEY_Shift_R}, inEffect);
        std::optional<LevelKey> third = levelKey({XKB_KEY_ISO_Level3_Shift}, inEffect);
        struct Level {
            bool shift;
            bool third;
        };
        // From the fewest modifier keys to the most. Where € is on the AltGr level of the E key,
        // the first two levels read e and E, and the third one matches.
        for (Level level : {Level{false, false}, Level{true, false}, Level{false, true}, Level{true, true}}) {
            if ((level.shift && !shift) || (level.third && !third))
                continue;
            setState((level.shift ? shift->mods : 0) | (level.third ? third->mods : 0));
            // A keycode of 0 in the stroke means that the level key is not needed.
            for (std::uint8_t key : keys)
                if (reads(scratch, key, target, exact))
                    return Stroke{key, level.shift ? shift->keycode : std::uint8_t{0},
                                  level.third ? third->keycode : std::uint8_t{0}, group};
        }
        return std::nullopt;
    });
}

// Gives a stroke that is right only once Caps Lock is off; capsUnlocked tells the caller so.
// Without Caps Lock on there is nothing to gain over findStroke, and the answer is empty.
std::optional<Stroke> findStrokeWithoutCapsLock(const Target& target, const ModifierState& state, KeyScope scope)
{
    if (!(state.lockedMods & LOCK_MASK))
        return std::nullopt;
    ModifierState unlocked = state;
    // Lock is cleared from the effective modifiers as well as the locked ones, so that the two
    // agree.
    unlocked.lockedMods = static_cast<std::uint8_t>(unlocked.lockedMods & ~LOCK_MASK);
    unlocked.mods = static_cast<std::uint8_t>(unlocked.mods & ~LOCK_MASK);
    std::optional<Stroke> stroke = findStroke(target, unlocked, scope);
    if (stroke)
        stroke->capsUnlocked = true;
    return stroke;
}

// Tells whether the symbol is at any level of the group in effect, whatever modifiers are held.
// The ignored keys do not count, even when they carry it.
bool groupInEffectHas(std::uint32_t keysym, const ModifierState& state, std::span<const std::uint8_t> ignored)
{
    if (!loaded.keymap)
        return false;
    std::vector<std::uint8_t> keys = loaded.keysBySym.keysOf(keysym);
    if (keys.empty())
        return false;
    xkb_state* scratch = xkb_state_new(loaded.keymap);
    if (!scratch)
        return false;
    xkb_state_update_mask(scratch, 0, 0, 0, static_cast<xkb_layout_index_t>(state.baseGroup),
                          static_cast<xkb_layout_index_t>(state.latchedGroup), state.lockedGroup);
    bool has = false;
    for (std::uint8_t key : keys) {
        if (std::find(ignored.begin(), ignored.end(), key) != ignored.end())
            continue;
        // Asked for each key, as a key with fewer groups than the keymap maps the effective group
        // to one of its own.
        xkb_layout_index_t layout = xkb_state_key_get_layout(scratch, key);
        for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(loaded.keymap, key, layout) && !has; ++level) {
            const xkb_keysym_t* syms = nullptr;
            has = xkb_keymap_key_get_syms_by_level(loaded.keymap, key, layout, level, &syms) == 1 && syms[0] == keysym;
        }
    }
    xkb_state_unref(scratch);
    return has;
}

// Looks only at the first level, so the stroke needs a group switch but no Shift or AltGr. Lower
// groups win, and within a group the lowest keycode.
std::optional<Stroke> plainKeyInOtherGroup(std::uint32_t keysym, const ModifierState& state)
{
    if (!loaded.keymap)
        return std::nullopt;
    std::vector<std::uint8_t> keys = loaded.keysBySym.keysOf(keysym);
    if (keys.empty() || state.baseGroup != 0 || state.latchedGroup != 0)
        return std::nullopt;
    for (xkb_layout_index_t group = 0; group < xkb_keymap_num_layouts(loaded.keymap) && group < 4; ++group) {
        if (group == state.lockedGroup)
            continue;
        for (std::uint8_t key : keys) {
            const xkb_keysym_t* syms = nullptr;
            // The key must have this group itself: for a group out of range, libxkbcommon answers
            // from one that the key does have, and the symbol would seem to be in a group where it
            // is not.
            if (group < xkb_keymap_num_layouts_for_key(loaded.keymap, key) &&
                xkb_keymap_key_get_syms_by_level(loaded.keymap, key, group, 0, &syms) == 1 && syms[0] == keysym)
                return Stroke{key, 0, 0, static_cast<std::uint8_t>(group)};
        }
    }
    return std::nullopt;
}

// Lists the empty keycodes with the longest unbroken runs first, each run from high to low, so
// that keycodes taken from the front are mostly neighbours. With 97, 200 to 203 and 255 empty, the
// list is 203, 202, 201, 200, 255, 97.
std::vector<std::uint8_t> spareKeycodes()
{
    if (!loaded.keymap)
        return {};
    xkb_keymap* keymap = loaded.keymap;
    // A key with no groups is empty, and so is one whose levels all lack symbols.
    auto isEmpty = [&](xkb_keycode_t key) {
        for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts_for_key(keymap, key); ++layout)
            for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, key, layout); ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms) != 0)
                    return false;
            }
        return true;
    };
    // Keycode 8 is the evdev code 0 (no key), which a client might take for no key at all: it
    // stays out of the runs and comes last.
    xkb_keycode_t lowest = std::max<xkb_keycode_t>(9, xkb_keymap_min_keycode(keymap));
    xkb_keycode_t highest = std::min<xkb_keycode_t>(255, xkb_keymap_max_keycode(keymap));
    std::vector<std::vector<std::uint8_t>> runs;
    bool inRun = false;
    // The keycode is unsigned, but the lowest is at least 9, so counting down ends without
    // wrapping.
    for (xkb_keycode_t key = highest; key >= lowest; --key) {
        bool empty = isEmpty(key);
        if (empty && !inRun)
            runs.emplace_back();
        if (empty)
            runs.back().push_back(static_cast<std::uint8_t>(key));
        inRun = empty;
    }
    // A stable sort keeps runs of equal length in the order found, highest keycodes first.
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<std::uint8_t> spares;
    for (const std::vector<std::uint8_t>& run : runs)
        spares.insert(spares.end(), run.begin(), run.end());
    if (xkb_keymap_min_keycode(keymap) <= 8 && isEmpty(8))
        spares.push_back(8);
    return spares;
}

// Checks that the loaded keymap has exactly these symbols on the keycode, in a single group: a
// recorded binding may have been replaced since. A first symbol of 0 stands for no binding and
// never matches.
bool keyHoldsSpare(std::uint8_t keycode, std::pair<std::uint32_t, std::uint32_t> symbols)
{
    if (!loaded.keymap || symbols.first == 0 || keycode < xkb_keymap_min_keycode(loaded.keymap) ||
        keycode > xkb_keymap_max_keycode(loaded.keymap) || xkb_keymap_num_layouts_for_key(loaded.keymap, keycode) != 1)
        return false;
    xkb_level_index_t levels = xkb_keymap_num_levels_for_key(loaded.keymap, keycode, 0);
    if (levels > 2)
        return false;
    const std::uint32_t wanted[2] = {symbols.first, symbols.second};
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        const xkb_keysym_t* syms = nullptr;
        // A one-level key has no second level to ask for; it counts as empty, which is what a
        // character bound alone expects.
        int count = level < levels ? xkb_keymap_key_get_syms_by_level(loaded.keymap, keycode, 0, level, &syms) : 0;
        // A wanted 0 demands an empty level. For {a, 0} a key with only a passes, and one with a
        // and A does not.
        if (wanted[level] == 0 ? count != 0 : count != 1 || syms[0] != wanted[level])
            return false;
    }
    return true;
}

} // namespace platform::x11
