#include "platform/linux/unicode_typing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include "platform/linux/xcb_xkb.h"
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/display.h"
#include "platform/linux/held_keys.h"
#include "platform/linux/key_positions.h"
#include "platform/linux/xkb_modifiers.h"
#include "platform/streams.h"

namespace platform::linux_backend {
namespace {

constexpr KeyCode VK_SHIFT = 56;
// Before a spare keycode is bound to another character, and before the spare keycodes are
// given back at exit, clients must have looked up the presses already sent: one that reads
// the mapping only when it handles a press (or that fetches the whole keymap anew at every
// change, and falls behind) would otherwise see the new binding, or none. The wait grows with
// the number of changes that clients have to catch up with.
constexpr std::uint32_t CLIENT_CATCH_UP_US = 100000;
constexpr std::uint32_t CLIENT_CATCH_UP_PER_CHANGE_US = 25000;
constexpr std::uint32_t CLIENT_CATCH_UP_MAX_US = 2000000;

struct Target {
    xkb_keysym_t keysym = XKB_KEY_NoSymbol;
    std::uint32_t codepoint = 0; // 0 when only the keysym identifies it (Return, Tab)
};

struct Placement {
    std::uint8_t keycode = 0;
    bool shift = false;
    std::uint8_t levelThreeKey = 0;    // the AltGr key to hold for the press, 0 for none
    std::optional<std::uint8_t> group; // a group to lock for the press, when not the current one
};

// The key that selects the third level (AltGr), and the modifiers that it sets.
struct LevelThree {
    std::uint8_t keycode = 0;
    xkb_mod_mask_t mods = 0;
};

// A spare keycode carries two characters, on its plain and on its Shift level.
struct SpareBinding {
    std::uint8_t keycode = 0;
    xkb_keysym_t keysyms[2] = {XKB_KEY_NoSymbol, XKB_KEY_NoSymbol}; // NoSymbol while free
    std::uint64_t lastUse = 0;
};

struct Typist {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    std::map<xkb_keysym_t, std::vector<std::uint8_t>> keysBySym;
    std::map<std::uint32_t, std::vector<std::uint8_t>> keysByCodepoint;
    std::vector<SpareBinding> spares;
    bool sparesFound = false;
    bool restoreHookInstalled = false;
    std::uint64_t uses = 0;
    std::uint64_t usesBeforeWait = 0; // bindings used no later than this are settled
    std::uint32_t changesSinceWait = 0;
    char16_t pendingHighSurrogate = 0;
};

Typist typist;

bool isKeypadSym(xkb_keysym_t sym) { return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal; }

// Indexes which keys carry which keysyms, at any level of any group.
void indexKeymap()
{
    typist.keysBySym.clear();
    typist.keysByCodepoint.clear();
    xkb_keymap* keymap = typist.keymap;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap) && key < 256; ++key) {
        xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
                if (count != 1 || isKeypadSym(syms[0]))
                    continue;
                std::vector<std::uint8_t>& bySym = typist.keysBySym[syms[0]];
                if (std::find(bySym.begin(), bySym.end(), key) == bySym.end())
                    bySym.push_back(static_cast<std::uint8_t>(key));
                if (std::uint32_t codepoint = xkb_keysym_to_utf32(syms[0])) {
                    std::vector<std::uint8_t>& byCodepoint = typist.keysByCodepoint[codepoint];
                    if (std::find(byCodepoint.begin(), byCodepoint.end(), key) == byCodepoint.end())
                        byCodepoint.push_back(static_cast<std::uint8_t>(key));
                }
            }
        }
    }
}

// Finds the keycodes that carry no symbol at all; they are free to bind. The highest come
// first: keycode 8, the lowest that X allows, is the evdev code 0 (no key), which a client
// might take for no key at all.
void findSpareKeycodes()
{
    typist.sparesFound = true;
    xkb_keymap* keymap = typist.keymap;
    xkb_keycode_t lowest = std::max<xkb_keycode_t>(8, xkb_keymap_min_keycode(keymap));
    xkb_keycode_t highest = std::min<xkb_keycode_t>(255, xkb_keymap_max_keycode(keymap));
    for (xkb_keycode_t key = highest; key >= lowest; --key) {
        bool empty = true;
        xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
        for (xkb_layout_index_t layout = 0; layout < layouts && empty; ++layout) {
            xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
            for (xkb_level_index_t level = 0; level < levels && empty; ++level) {
                const xkb_keysym_t* syms = nullptr;
                empty = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms) == 0;
            }
        }
        if (empty)
            typist.spares.push_back({static_cast<std::uint8_t>(key), {XKB_KEY_NoSymbol, XKB_KEY_NoSymbol}, 0});
    }
}

bool loadKeymap()
{
    xcb_connection_t* connection = displayConnection();
    if (!connection || !hasXkb())
        return false;
    if (!typist.context)
        typist.context = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!typist.context)
        return false;
    std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return false;
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(typist.context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    xkb_keymap_unref(typist.keymap);
    typist.keymap = keymap;
    indexKeymap();
    if (!typist.sparesFound)
        findSpareKeycodes();
    return true;
}

std::optional<Target> targetOf(std::uint32_t codepoint)
{
    if (codepoint == '\n' || codepoint == '\r')
        return Target{XKB_KEY_Return, 0};
    if (codepoint == '\t')
        return Target{XKB_KEY_Tab, 0};
    // Other control characters would become editing keys (BackSpace, Escape, Delete) that
    // act on the document instead of typing into it.
    if (codepoint < 0x20 || (codepoint >= 0x7F && codepoint < 0xA0))
        return std::nullopt;
    if (codepoint >= 0xD800 && codepoint < 0xE000)
        return std::nullopt; // a lone surrogate is no character
    xkb_keysym_t keysym = xkb_utf32_to_keysym(codepoint);
    if (keysym == XKB_KEY_NoSymbol)
        return std::nullopt;
    return Target{keysym, codepoint};
}

bool produces(xkb_keysym_t sym, const Target& target)
{
    if (sym == XKB_KEY_NoSymbol)
        return false;
    return sym == target.keysym || (target.codepoint != 0 && xkb_keysym_to_utf32(sym) == target.codepoint);
}

// Finds the key that selects the third level (AltGr) in the group of a state, and the
// modifiers that pressing it sets.
std::optional<LevelThree> levelThreeKey(xkb_state* inGroup)
{
    auto found = typist.keysBySym.find(XKB_KEY_ISO_Level3_Shift);
    if (found == typist.keysBySym.end())
        return std::nullopt;
    for (std::uint8_t key : found->second) {
        if (xkb_state_key_get_one_sym(inGroup, key) != XKB_KEY_ISO_Level3_Shift)
            continue;
        xkb_state* pressed = xkb_state_new(typist.keymap);
        if (!pressed)
            return std::nullopt;
        xkb_state_update_mask(pressed, 0, 0, 0, 0, 0, xkb_state_serialize_layout(inGroup, XKB_STATE_LAYOUT_EFFECTIVE));
        xkb_state_update_key(pressed, key, XKB_KEY_DOWN);
        xkb_mod_mask_t mods = xkb_state_serialize_mods(pressed, XKB_STATE_MODS_DEPRESSED);
        xkb_state_unref(pressed);
        if (mods != 0)
            return LevelThree{key, mods};
    }
    return std::nullopt;
}

// Finds a key, pressed alone, with Shift, with AltGr or with both, that types the target in the state as a client
// will see it: the held, latched and locked modifiers (Caps Lock included) and the group.
// Failing that, a key of another group of the keymap (a second layout), typed with that group
// locked for the press: that changes only the keyboard state, not the mapping. With
// ignoreHeld, the modifiers that the user holds are left out: the key is then the one that a
// person would press, and the held modifiers act on it as they would on theirs.
std::optional<Placement> place(const Target& target, const ModifierState& now, bool ignoreHeld = false)
{
    std::vector<std::uint8_t> keys;
    if (auto found = typist.keysBySym.find(target.keysym); found != typist.keysBySym.end())
        keys = found->second;
    if (target.codepoint != 0)
        if (auto found = typist.keysByCodepoint.find(target.codepoint); found != typist.keysByCodepoint.end())
            keys.insert(keys.end(), found->second.begin(), found->second.end());
    if (keys.empty())
        return std::nullopt;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    xkb_state* state = xkb_state_new(typist.keymap);
    if (!state)
        return std::nullopt;
    xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(typist.keymap, XKB_MOD_NAME_SHIFT);
    xkb_mod_mask_t shiftMask = shiftIndex == XKB_MOD_INVALID ? 0 : (1u << shiftIndex);
    xkb_mod_mask_t held = ignoreHeld ? 0 : now.baseMods | now.latchedMods;

    std::vector<std::optional<std::uint8_t>> groups{std::nullopt};
    // Locking a group gives it exactly only when no group is held or latched.
    if (now.baseGroup == 0 && now.latchedGroup == 0)
        for (xkb_layout_index_t group = 0; group < xkb_keymap_num_layouts(typist.keymap) && group < 4; ++group)
            if (group != now.lockedGroup)
                groups.push_back(static_cast<std::uint8_t>(group));

    std::optional<Placement> placement;
    for (std::optional<std::uint8_t> group : groups) {
        auto setState = [&](xkb_mod_mask_t mods) {
            xkb_state_update_mask(state, held | mods, 0, now.lockedMods,
                                  group ? 0 : static_cast<xkb_layout_index_t>(now.baseGroup),
                                  group ? 0 : static_cast<xkb_layout_index_t>(now.latchedGroup),
                                  group ? *group : now.lockedGroup);
        };
        setState(0);
        std::optional<LevelThree> levelThree = levelThreeKey(state);
        struct Level {
            bool shift;
            bool third;
        };
        for (Level level : {Level{false, false}, Level{true, false}, Level{false, true}, Level{true, true}}) {
            if (level.third && !levelThree)
                continue;
            setState((level.shift ? shiftMask : 0) | (level.third ? levelThree->mods : 0));
            for (std::uint8_t key : keys)
                if (produces(xkb_state_key_get_one_sym(state, key), target)) {
                    placement = Placement{key, level.shift, level.third ? levelThree->keycode : std::uint8_t{0}, group};
                    break;
                }
            if (placement)
                break;
        }
        if (placement)
            break;
    }
    xkb_state_unref(state);
    return placement;
}

// Locks a keyboard group; the key presses that follow are read in it.
void lockGroup(std::uint8_t group)
{
    xcb_xkb_latch_lock_state(displayConnection(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
}

// Waits until clients can be expected to have handled the mapping changes and presses sent.
void waitForClients()
{
    syncDisplay();
    sleepMicroseconds(std::min(CLIENT_CATCH_UP_MAX_US, CLIENT_CATCH_UP_US + CLIENT_CATCH_UP_PER_CHANGE_US * typist.changesSinceWait));
    typist.changesSinceWait = 0;
    typist.usesBeforeWait = typist.uses;
}

void mapKeycode(std::uint8_t keycode, xkb_keysym_t lower, xkb_keysym_t upper)
{
    xcb_keysym_t keysyms[2] = {lower, upper};
    xcb_change_keyboard_mapping(displayConnection(), 1, keycode, 2, keysyms);
    ++typist.changesSinceWait;
}

bool isFree(const SpareBinding& spare) { return spare.keysyms[0] == XKB_KEY_NoSymbol; }


// Gives every spare keycode back its empty mapping, once clients have caught up.
void restoreSpareKeycodes()
{
    if (!displayConnection() || std::all_of(typist.spares.begin(), typist.spares.end(), isFree))
        return;
    bool settled = std::all_of(typist.spares.begin(), typist.spares.end(),
                               [](const SpareBinding& spare) { return spare.lastUse <= typist.usesBeforeWait; });
    if (!settled)
        waitForClients();
    for (SpareBinding& spare : typist.spares) {
        if (isFree(spare))
            continue;
        mapKeycode(spare.keycode, XKB_KEY_NoSymbol, XKB_KEY_NoSymbol);
        spare.keysyms[0] = spare.keysyms[1] = XKB_KEY_NoSymbol;
    }
    syncDisplay();
}

// Two targets that share a spare keycode, on its plain and its Shift level: a cased letter
// and its other case, or else two characters without case.
std::vector<std::pair<xkb_keysym_t, xkb_keysym_t>> pairTargets(const std::vector<Target>& missing)
{
    std::vector<std::pair<xkb_keysym_t, xkb_keysym_t>> pairs;
    xkb_keysym_t caseless = XKB_KEY_NoSymbol;
    for (const Target& target : missing) {
        xkb_keysym_t lower = xkb_keysym_to_lower(target.keysym);
        xkb_keysym_t upper = xkb_keysym_to_upper(lower);
        bool cased = lower != upper && (target.keysym == lower || target.keysym == upper);
        if (cased) {
            bool paired = std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == lower; });
            if (!paired)
                pairs.emplace_back(lower, upper);
        } else if (caseless == XKB_KEY_NoSymbol) {
            caseless = target.keysym;
        } else {
            pairs.emplace_back(caseless, target.keysym);
            caseless = XKB_KEY_NoSymbol;
        }
    }
    if (caseless != XKB_KEY_NoSymbol)
        pairs.emplace_back(caseless, XKB_KEY_NoSymbol);
    return pairs;
}

// Binds spare keycodes to the targets that no key types, two to a keycode, as far as there
// are spares, leaving alone the keycodes that the text needs as they are; the least recently used bindings make room when all spares are taken. Every
// binding is a change of the keyboard mapping that every client and the window manager
// handle, so as few keycodes as possible are changed.
void bindSpares(const std::vector<Target>& missing, std::vector<std::uint8_t> takenNow)
{
    if (!typist.restoreHookInstalled) {
        std::atexit(restoreSpareKeycodes);
        typist.restoreHookInstalled = true;
    }
    for (const auto& [first, second] : pairTargets(missing)) {
        SpareBinding* chosen = nullptr;
        for (SpareBinding& spare : typist.spares)
            if (isFree(spare)) {
                chosen = &spare;
                break;
            }
        // Else the least recently used binding that clients are done with; when there is none,
        // wait for them once, which settles every binding made and used so far.
        for (int pass = 0; pass < 2 && !chosen; ++pass) {
            for (SpareBinding& spare : typist.spares) {
                if (std::find(takenNow.begin(), takenNow.end(), spare.keycode) != takenNow.end())
                    continue;
                if (spare.lastUse > typist.usesBeforeWait)
                    continue;
                if (!chosen || spare.lastUse < chosen->lastUse)
                    chosen = &spare;
            }
            if (!chosen && pass == 0)
                waitForClients();
        }
        if (!chosen)
            break;
        mapKeycode(chosen->keycode, first, second);
        chosen->keysyms[0] = first;
        chosen->keysyms[1] = second;
        chosen->lastUse = ++typist.uses;
        takenNow.push_back(chosen->keycode);
    }
    syncDisplay();
    loadKeymap();
}

void markUsed(std::uint8_t keycode)
{
    for (SpareBinding& spare : typist.spares)
        if (spare.keycode == keycode)
            spare.lastUse = ++typist.uses;
}

std::vector<std::uint32_t> decode(std::span<const char16_t> units)
{
    std::vector<std::uint32_t> codepoints;
    std::size_t i = 0;
    char16_t high = typist.pendingHighSurrogate;
    typist.pendingHighSurrogate = 0;
    if (high != 0) {
        if (!units.empty() && units[0] >= 0xDC00 && units[0] < 0xE000) {
            codepoints.push_back(0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) + (units[0] - 0xDC00u));
            i = 1;
        }
    }
    for (; i < units.size(); ++i) {
        char16_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (i + 1 == units.size()) {
                typist.pendingHighSurrogate = unit;
                break;
            }
            if (units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
                codepoints.push_back(0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
                ++i;
                continue;
            }
        }
        codepoints.push_back(unit);
    }
    return codepoints;
}

std::vector<Target> targetsOf(const std::vector<std::uint32_t>& codepoints)
{
    std::vector<Target> targets;
    for (std::size_t i = 0; i < codepoints.size(); ++i) {
        // A carriage return before a line feed is one line break, typed once.
        if (codepoints[i] == '\r' && i + 1 < codepoints.size() && codepoints[i + 1] == '\n')
            continue;
        if (std::optional<Target> target = targetOf(codepoints[i]))
            targets.push_back(*target);
    }
    return targets;
}

} // namespace

void typeUnicodeText(std::span<const char16_t> units)
{
    if (!hasXTest())
        return;
    std::vector<Target> targets = targetsOf(decode(units));
    if (targets.empty())
        return;
    if (!typist.keymap && !loadKeymap())
        return;
    std::optional<ModifierState> now = modifierState();
    if (!now)
        return;

    std::vector<std::optional<Placement>> placements;
    for (const Target& target : targets)
        placements.push_back(place(target, *now));
    std::vector<Target> missing;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (placements[i])
            continue;
        bool listed = std::any_of(missing.begin(), missing.end(),
                                  [&](const Target& other) { return other.keysym == targets[i].keysym; });
        if (!listed)
            missing.push_back(targets[i]);
    }
    if (!missing.empty() && !typist.spares.empty()) {
        std::vector<std::uint8_t> needed;
        for (const std::optional<Placement>& placement : placements)
            if (placement)
                needed.push_back(placement->keycode);
        bindSpares(missing, std::move(needed));
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (!placements[i])
                placements[i] = place(targets[i], *now);
    }
    // A character that no key types under the held modifiers (Shift held over a lower-case
    // letter) is typed with the key a person would press, rather than lost.
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (!placements[i])
            placements[i] = place(targets[i], *now, true);

    std::uint8_t shiftKey = xKeycodeForKey(VK_SHIFT);
    bool shiftDown = false;
    std::uint8_t levelThreeDown = 0;
    auto holdLevel = [&](bool shift, std::uint8_t levelThree) {
        if (levelThreeDown != levelThree) {
            if (levelThreeDown)
                releaseKey(levelThreeDown);
            if (levelThree)
                pressKey(levelThree);
            levelThreeDown = levelThree;
        }
        if (shiftDown != shift) {
            if (shift)
                pressKey(shiftKey);
            else
                releaseKey(shiftKey);
            shiftDown = shift;
        }
    };
    std::uint8_t lockedGroup = now->lockedGroup;
    for (const std::optional<Placement>& placement : placements) {
        if (!placement)
            continue; // no key and no spare keycode: the character cannot be typed here
        std::uint8_t group = placement->group.value_or(now->lockedGroup);
        if (group != lockedGroup) {
            holdLevel(false, 0); // the level keys of one group need not be those of another
            lockGroup(group);
            lockedGroup = group;
        }
        holdLevel(placement->shift, placement->levelThreeKey);
        pressKey(placement->keycode);
        releaseKey(placement->keycode);
        markUsed(placement->keycode);
    }
    holdLevel(false, 0);
    if (lockedGroup != now->lockedGroup)
        lockGroup(now->lockedGroup);
}

void forgetTypingKeymap()
{
    xkb_keymap_unref(typist.keymap);
    typist.keymap = nullptr;
    typist.keysBySym.clear();
    typist.keysByCodepoint.clear();
    typist.spares.clear();
    typist.sparesFound = false;
    typist.pendingHighSurrogate = 0;
}

} // namespace platform::linux_backend
