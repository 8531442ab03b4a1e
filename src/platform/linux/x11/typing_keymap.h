#pragma once
// The server's keyboard mapping as the typing engine reads it: which key, group and level keys
// type a character in the keyboard state that a client will see, and which keycodes are spare.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/linux/x11/xkb_modifiers.h"

namespace platform::x11 {

// A character to type: its key symbol and its code point (0 for keys such as Return and Tab
// that only their symbol names).
struct Target {
    std::uint32_t keysym = 0;
    std::uint32_t codepoint = 0;
    bool operator==(const Target&) const = default;
};

// How one character is typed: the key, the level keys held around it, and the group locked
// for the press when it is not the one in effect.
struct Stroke {
    std::uint8_t keycode = 0;
    std::uint8_t shiftKey = 0;      // 0: Shift is not pressed
    std::uint8_t levelThreeKey = 0; // 0: AltGr is not pressed
    std::optional<std::uint8_t> group;
    bool capsUnlocked = false;      // Caps Lock is unlocked for the press
};

// The character that a code point types, or nothing for a character that must not be typed
// (control characters other than line breaks and tab, lone surrogates).
std::optional<Target> targetOf(std::uint32_t codepoint);
// A target for a character that another case of it could share a spare keycode with: the
// lower- and upper-case symbols, or the symbol alone when it has no other case.
struct CasePair {
    std::uint32_t lower = 0;
    std::uint32_t upper = 0; // 0 when the character has no other case
};
CasePair casePairOf(const Target& target);

// Reads the keymap of the core keyboard from the server; false without one.
bool loadTypingKeymap();
// Drops the keymap read, so that the next use reads it again.
void forgetLoadedKeymap();

// Which keys a search looks at: every key but the listed ones, or only the listed ones. The
// layout's keys and the spare keycodes bound by typing are searched apart: a bound keycode may
// be rebound in the middle of a text, a key of the layout never is.
struct KeyScope {
    std::span<const std::uint8_t> keys;
    bool only = false;
    bool admits(std::uint8_t key) const;
};

// Finds a stroke that types the target for a client that reads the keys in this state (held,
// latched and locked modifiers, Caps Lock and Num Lock included, and the group), first without
// changing the group, then in another group of the keymap. Only strokes that every toolkit
// reads alike are taken when exact: none that relies on a client turning the case of a symbol
// for Caps Lock by itself (toolkits do it differently, some not at all, some wrongly).
std::optional<Stroke> findStroke(const Target& target, const ModifierState& state, KeyScope scope = {}, bool exact = true);

// The same with Caps Lock unlocked for the press, for a character that no level gives exactly
// while it is on (ß, whose capital many layouts lack).
std::optional<Stroke> findStrokeWithoutCapsLock(const Target& target, const ModifierState& state, KeyScope scope = {});

// True when some key of the group in effect has the symbol at any level; the keys ignored
// (spare keycodes bound by typing) do not count.
bool groupInEffectHas(std::uint32_t keysym, const ModifierState& state, std::span<const std::uint8_t> ignored = {});
// A key of another group whose first level is the symbol, pressed with that group locked.
std::optional<Stroke> plainKeyInOtherGroup(std::uint32_t keysym, const ModifierState& state);

// The keycodes that carry no symbol at all in the keymap read, in the order they are best
// bound in: the longest runs of consecutive spare keycodes first (where XKB refuses a binding,
// the core protocol binds a whole run with one mapping change), the highest keycodes first
// within equal runs, keycode 8 (no key) last.
std::vector<std::uint8_t> spareKeycodes();
// True when the key in the keymap read is a spare keycode bound to these plain and Shift level
// symbols (0 on the Shift level: a key of one level): one group, nothing else.
bool keyHoldsSpare(std::uint8_t keycode, std::pair<std::uint32_t, std::uint32_t> symbols);

} // namespace platform::x11
