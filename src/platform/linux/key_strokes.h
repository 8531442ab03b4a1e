#pragma once
// Key presses that type a text or press a chord on a keymap the helper cannot change: the
// compositor's own, as GNOME's remote-desktop interface, KWin's fake input and a kernel
// keyboard use it. Nothing is bound: a character is typed by a key of the group in effect, on
// whichever level has it, with the modifier keys of that level held around it, or by a dead
// key and a base key where only composing gives it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/window_system_calls.h"

namespace platform::linux_backend {

// A key going down or up, as an evdev code (the X keycode less 8).
struct KeyAction {
    std::uint16_t code = 0;
    bool down = false;
    bool operator==(const KeyAction&) const = default;
};

// The keys that type a text: every key that goes down goes up again within its character.
// Character i of the text ends at actions[characterEnds[i]] (exclusive); characters that are
// not typed (control characters other than line breaks and tab) add no action. composed[i]
// tells that character i is a dead key and the key it composes with.
struct TextKeys {
    std::vector<KeyAction> actions;
    std::vector<std::size_t> characterEnds;
    std::vector<bool> composed;
};

// The first character of a text that no key of the group in effect types, and where it is.
struct UntypableCharacter {
    char32_t character = 0;
    std::size_t index = 0;
};

// Plans the whole text before anything is pressed, so that a text with a character that
// cannot be typed is refused whole.
std::variant<TextKeys, UntypableCharacter> planText(xkb_keymap* keymap, xkb_layout_index_t group,
                                                    std::u32string_view text);

// A chord: the modifier keys down, the key down and up, the modifiers up. A Control letter
// takes the key that types the letter in the group in effect, else the US position (toolkits
// match the Control shortcuts of non-Latin layouts by position or by the first group). Nothing
// when the keymap lacks a modifier key that the chord needs.
std::optional<std::vector<KeyAction>> planChord(xkb_keymap* keymap, xkb_layout_index_t group, const Chord& chord);

// The key (evdev code) that holds one modifier (MODIFIER_CONTROL, _ALT or _SHIFT) in the group
// in effect. Nothing when the keymap has none.
std::optional<std::uint16_t> modifierKeyFor(xkb_keymap* keymap, xkb_layout_index_t group, ModifierKeys modifier);

} // namespace platform::linux_backend
