// Keyboard events on X go out through XTEST as key presses and releases of the core keyboard.
// An event's modifier flags become real keys: the Command and Control flags the left Control
// key, Option the left Alt key, Shift the left Shift key.
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "platform/linux/key_positions.h"
#include "platform/linux/window_system_calls.h"
#include "platform/linux/x11/calls.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/held_keys.h"
#include "platform/linux/x11/unicode_typing.h"
#include "platform/linux/x11/xkb_modifiers.h"

namespace platform::x11 {
namespace {

struct FlagKey {
    CGEventFlags flag;
    KeyCode key;            // the key that makes the flag real
    std::uint8_t modifier;  // the core modifier that key sets
};

// In the order in which the keys go down.
constexpr std::array FLAG_KEYS = std::to_array<FlagKey>({
    {kCGEventFlagMaskCommand, 55, CONTROL_MASK},
    {kCGEventFlagMaskControl, 59, CONTROL_MASK},
    {kCGEventFlagMaskAlternate, 58, MOD1_MASK},
    {kCGEventFlagMaskShift, 56, SHIFT_MASK},
});

// The modifier keys that each key-down pressed for its flags, let go with its key-up.
std::map<std::uint8_t, std::vector<std::uint8_t>> modifiersPressedFor;
// The key that a chord's key-down pressed in place of the key at its position.
std::map<std::uint8_t, std::uint8_t> pressedInPlaceOf;

void postKeyDown(const KeyboardEvent& event, std::uint8_t keycode)
{
    std::optional<ModifierState> state = modifierState();
    std::uint8_t active = state ? static_cast<std::uint8_t>(state->baseMods | state->latchedMods) : 0;
    std::vector<std::uint8_t>& pressed = modifiersPressedFor[keycode];
    for (const FlagKey& flagKey : FLAG_KEYS) {
        if (!(event.flags & flagKey.flag) || (active & flagKey.modifier))
            continue;
        std::uint8_t modifier = linux_backend::xKeycodeForKey(flagKey.key);
        // The event's own key, when it is this modifier key, sets the flag itself.
        if (modifier == 0 || modifier == keycode)
            continue;
        pressKey(modifier);
        pressed.push_back(modifier);
        active |= flagKey.modifier;
    }
    // A Control chord of a letter must show the letter to clients that match shortcuts by key
    // symbol, whatever the layout puts at the letter's position.
    std::optional<char32_t> letter = linux_backend::usLetterAt(event.key);
    if (letter && (event.flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskControl))) {
        std::uint8_t pressedKey = pressChordLetter(static_cast<std::uint32_t>(*letter), keycode);
        if (pressedKey != keycode)
            pressedInPlaceOf[keycode] = pressedKey;
        return;
    }
    pressKey(keycode);
}

void postKeyUp(std::uint8_t keycode)
{
    if (auto inPlace = pressedInPlaceOf.find(keycode); inPlace != pressedInPlaceOf.end()) {
        releaseChordLetter(inPlace->second);
        pressedInPlaceOf.erase(inPlace);
    } else {
        releaseKey(keycode);
    }
    auto found = modifiersPressedFor.find(keycode);
    if (found == modifiersPressedFor.end())
        return;
    std::vector<std::uint8_t> pressed = std::move(found->second);
    modifiersPressedFor.erase(found);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
        releaseKey(*it);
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

bool post(const KeyboardEvent& event)
{
    ServerWaitLimit limit;
    bool typed = true;
    if (event.hasText) {
        // The key-down types the whole piece, each character pressed and released; the key-up
        // of the pair has nothing left to send.
        if (!event.keyDown)
            return displayConnection() && !displayBroken();
        typed = typeUnicodeText(event.text);
    } else {
        std::uint8_t keycode = linux_backend::xKeycodeForKey(event.key);
        if (keycode != 0) {
            if (event.keyDown)
                postKeyDown(event, keycode);
            else
                postKeyUp(keycode);
        }
    }
    // One flush and one round trip per event: the caller's pause after it is a gap between
    // events that have happened.
    bool synced = syncDisplay();
    return synced && typed;
}

void announceText(std::u16string_view units)
{
    ServerWaitLimit limit;
    prepareTyping(units);
}

CGEventFlags heldFlags()
{
    ServerWaitLimit limit;
    std::optional<ModifierState> state = modifierState();
    if (!state)
        return 0;
    CGEventFlags flags = 0;
    if (state->mods & CONTROL_MASK)
        flags |= kCGEventFlagMaskCommand | kCGEventFlagMaskControl;
    if (state->mods & SHIFT_MASK)
        flags |= kCGEventFlagMaskShift;
    if (state->mods & MOD1_MASK)
        flags |= kCGEventFlagMaskAlternate;
    if (state->mods & LOCK_MASK)
        flags |= kCGEventFlagMaskAlphaShift;
    return flags;
}

bool lost() { return displayBroken(); }

} // namespace

const linux_backend::KeyboardCalls X11_KEYBOARD{trusted, offered, post, announceText, heldFlags, lost};

} // namespace platform::x11
