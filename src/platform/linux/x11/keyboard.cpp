// Keyboard events on X go out through XTEST as key presses and releases of the core keyboard.
// A chord's modifiers become real keys: Control the left Control key, Alt the left Alt key,
// Shift the left Shift key.
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "platform/linux/window_system_calls.h"
#include "platform/linux/x11/calls.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/held_keys.h"
#include "platform/linux/x11/unicode_typing.h"
#include "platform/linux/x11/xkb_modifiers.h"

namespace platform::x11 {
namespace {

using linux_backend::Chord;
using linux_backend::KeyOutcome;
using linux_backend::KeyResult;
using linux_backend::ModifierKeys;

struct ModifierKey {
    ModifierKeys modifier;
    std::uint8_t keycode;   // the key that makes it real
    std::uint8_t coreMask;  // the core modifier that key sets
};

// In the order in which the keys go down.
constexpr std::array MODIFIER_KEYS = std::to_array<ModifierKey>({
    {linux_backend::MODIFIER_CONTROL, 37, CONTROL_MASK},
    {linux_backend::MODIFIER_ALT, 64, MOD1_MASK},
    {linux_backend::MODIFIER_SHIFT, 50, SHIFT_MASK},
});

// The modifier keys that each key-down pressed for its chord, let go with its key-up.
std::map<std::uint8_t, std::vector<std::uint8_t>> modifiersPressedFor;
// The key that a chord's key-down pressed in place of the key at its position.
std::map<std::uint8_t, std::uint8_t> pressedInPlaceOf;

// One flush and one round trip per event: the caller's pause after it is a gap between events
// that have happened.
KeyOutcome synced(KeyOutcome outcome)
{
    if (!syncDisplay() && outcome.result == KeyResult::done)
        outcome.result = KeyResult::unavailable;
    return outcome;
}

KeyOutcome chordDown(const Chord& chord)
{
    ServerWaitLimit limit;
    std::optional<ModifierState> state = modifierState();
    std::uint8_t active = state ? static_cast<std::uint8_t>(state->baseMods | state->latchedMods) : 0;
    std::vector<std::uint8_t>& pressed = modifiersPressedFor[chord.key];
    for (const ModifierKey& key : MODIFIER_KEYS) {
        if (!(chord.modifiers & key.modifier) || (active & key.coreMask))
            continue;
        // The chord's own key, when it is this modifier key, sets the modifier itself.
        if (key.keycode == chord.key)
            continue;
        pressKey(key.keycode);
        pressed.push_back(key.keycode);
        active |= key.coreMask;
    }
    // A Control chord of a letter must show the letter to clients that match shortcuts by key
    // symbol, whatever the layout puts at the letter's position.
    if (chord.letter != 0 && (chord.modifiers & linux_backend::MODIFIER_CONTROL)) {
        std::uint8_t pressedKey = pressChordLetter(static_cast<std::uint32_t>(chord.letter), chord.key);
        if (pressedKey != chord.key)
            pressedInPlaceOf[chord.key] = pressedKey;
    } else {
        pressKey(chord.key);
    }
    return synced({});
}

KeyOutcome chordUp(const Chord& chord)
{
    ServerWaitLimit limit;
    if (auto inPlace = pressedInPlaceOf.find(chord.key); inPlace != pressedInPlaceOf.end()) {
        releaseChordLetter(inPlace->second);
        pressedInPlaceOf.erase(inPlace);
    } else {
        releaseKey(chord.key);
    }
    if (auto found = modifiersPressedFor.find(chord.key); found != modifiersPressedFor.end()) {
        std::vector<std::uint8_t> pressed = std::move(found->second);
        modifiersPressedFor.erase(found);
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
            releaseKey(*it);
    }
    return synced({});
}

KeyOutcome modifierKey(ModifierKeys modifier, bool down)
{
    ServerWaitLimit limit;
    for (const ModifierKey& key : MODIFIER_KEYS)
        if (key.modifier == modifier) {
            if (down)
                pressKey(key.keycode);
            else
                releaseKey(key.keycode);
        }
    return synced({});
}

KeyOutcome beginText(std::u32string_view text)
{
    ServerWaitLimit limit;
    prepareTyping(text);
    return {};
}

KeyOutcome typeText(std::size_t end)
{
    ServerWaitLimit limit;
    return synced(typeUnicodeText(end));
}

bool trusted()
{
    ServerWaitLimit limit;
    return hasXTest() && x11InputReachesFocus();
}

bool offered()
{
    ServerWaitLimit limit;
    return hasXTest();
}

ModifierKeys heldModifiers()
{
    ServerWaitLimit limit;
    std::optional<ModifierState> state = modifierState();
    if (!state)
        return 0;
    ModifierKeys held = 0;
    if (state->mods & CONTROL_MASK)
        held |= linux_backend::MODIFIER_CONTROL;
    if (state->mods & SHIFT_MASK)
        held |= linux_backend::MODIFIER_SHIFT;
    if (state->mods & MOD1_MASK)
        held |= linux_backend::MODIFIER_ALT;
    if (state->mods & LOCK_MASK)
        held |= linux_backend::MODIFIER_CAPS_LOCK;
    return held;
}

bool lost() { return displayBroken(); }

} // namespace

const linux_backend::KeyboardCalls X11_KEYBOARD{trusted, offered, beginText, typeText, chordDown, chordUp, modifierKey, heldModifiers, lost};

} // namespace platform::x11
