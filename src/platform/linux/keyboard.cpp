// Keyboard events on X go out through XTEST as key presses and releases of the core keyboard.
// An event's modifier flags become real keys: the Command and Control flags the left Control
// key, Option the left Alt key, Shift the left Shift key.
#include "platform/keyboard.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/display.h"
#include "platform/linux/x11/held_keys.h"
#include "platform/linux/key_positions.h"
#include "platform/linux/x11/unicode_typing.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wayland/virtual_keyboard.h"
#include "platform/linux/window_system.h"
#include "platform/linux/x11/xkb_modifiers.h"

namespace platform {

struct KeyboardEvent {
    KeyCode key = 0;
    bool keyDown = false;
    CGEventFlags flags = 0;
    bool hasText = false;
    std::u16string text;
};

namespace {

struct FlagKey {
    CGEventFlags flag;
    KeyCode key;            // the key that makes the flag real
    std::uint8_t modifier;  // the core modifier that key sets
};

// In the order in which the keys go down.
constexpr std::array FLAG_KEYS = std::to_array<FlagKey>({
    {kCGEventFlagMaskCommand, 55, linux_backend::CONTROL_MASK},
    {kCGEventFlagMaskControl, 59, linux_backend::CONTROL_MASK},
    {kCGEventFlagMaskAlternate, 58, linux_backend::MOD1_MASK},
    {kCGEventFlagMaskShift, 56, linux_backend::SHIFT_MASK},
});

// The letters of the key table by their position; a Control chord of a letter must show the
// letter to clients that match shortcuts by key symbol.
struct LetterKey {
    KeyCode key;
    char letter;
};
constexpr std::array LETTER_KEYS = std::to_array<LetterKey>({
    {0, 'a'}, {1, 's'}, {2, 'd'}, {3, 'f'}, {4, 'h'}, {5, 'g'}, {6, 'z'}, {7, 'x'}, {8, 'c'},
    {9, 'v'}, {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {16, 'y'}, {17, 't'},
    {31, 'o'}, {32, 'u'}, {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {40, 'k'}, {45, 'n'},
    {46, 'm'},
});

// The modifier keys that each key-down pressed for its flags, let go with its key-up.
std::map<std::uint8_t, std::vector<std::uint8_t>> modifiersPressedFor;
// The key that a chord's key-down pressed in place of the key at its position.
std::map<std::uint8_t, std::uint8_t> pressedInPlaceOf;

std::optional<char> letterAt(KeyCode key)
{
    for (const LetterKey& letter : LETTER_KEYS)
        if (letter.key == key)
            return letter.letter;
    return std::nullopt;
}

void postKeyDown(const KeyboardEvent& event, std::uint8_t keycode)
{
    std::optional<linux_backend::ModifierState> state = linux_backend::modifierState();
    std::uint8_t active = state ? static_cast<std::uint8_t>(state->baseMods | state->latchedMods) : 0;
    std::vector<std::uint8_t>& pressed = modifiersPressedFor[keycode];
    for (const FlagKey& flagKey : FLAG_KEYS) {
        if (!(event.flags & flagKey.flag) || (active & flagKey.modifier))
            continue;
        std::uint8_t modifier = linux_backend::xKeycodeForKey(flagKey.key);
        // The event's own key, when it is this modifier key, sets the flag itself.
        if (modifier == 0 || modifier == keycode)
            continue;
        linux_backend::pressKey(modifier);
        pressed.push_back(modifier);
        active |= flagKey.modifier;
    }
    std::optional<char> letter = letterAt(event.key);
    if (letter && (event.flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskControl))) {
        std::uint8_t pressedKey = linux_backend::pressChordLetter(static_cast<std::uint32_t>(*letter), keycode);
        if (pressedKey != keycode)
            pressedInPlaceOf[keycode] = pressedKey;
        return;
    }
    linux_backend::pressKey(keycode);
}

void postKeyUp(std::uint8_t keycode)
{
    if (auto inPlace = pressedInPlaceOf.find(keycode); inPlace != pressedInPlaceOf.end()) {
        linux_backend::releaseChordLetter(inPlace->second);
        pressedInPlaceOf.erase(inPlace);
    } else {
        linux_backend::releaseKey(keycode);
    }
    auto found = modifiersPressedFor.find(keycode);
    if (found == modifiersPressedFor.end())
        return;
    std::vector<std::uint8_t> pressed = std::move(found->second);
    modifiersPressedFor.erase(found);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
        linux_backend::releaseKey(*it);
}

// On Wayland a key goes down and up at its key-down event, in one batch that leaves nothing
// held; the key-up has nothing left to send. Modifier keys of a spaced chord are carried by
// the flags of the chord's own key.
bool postWaylandEvent(const KeyboardEvent& event)
{
    if (!event.keyDown)
        return !wayland::compositorBroken();
    if (event.hasText)
        return wayland::typeText(event.text);
    if (linux_backend::isModifierPosition(event.key))
        return !wayland::compositorBroken();
    return wayland::typeChord(event.key, event.flags);
}

} // namespace

void releaseKeyboardEvent(KeyboardEvent* event) { delete event; }

bool isProcessTrusted()
{
    if (linux_backend::waylandKeyboard())
        return wayland::keyboardOffered();
    linux_backend::ServerWaitLimit limit;
    return linux_backend::hasXTest() && linux_backend::x11InputReachesFocus();
}

bool preflightPostEventAccess()
{
    if (linux_backend::waylandKeyboard())
        return wayland::keyboardOffered();
    linux_backend::ServerWaitLimit limit;
    return linux_backend::hasXTest();
}

KeyboardEventRef createKeyboardEvent(KeyCode key, bool keyDown)
{
    linux_backend::ServerWaitLimit limit;
    if (!linux_backend::hasXTest() && !(linux_backend::waylandKeyboard() && wayland::keyboardOffered()))
        return nullptr;
    return KeyboardEventRef(new KeyboardEvent{key, keyDown, 0, false, {}});
}

void setEventFlags(KeyboardEvent& event, CGEventFlags flags) { event.flags = flags; }

void setEventUnicodeString(KeyboardEvent& event, std::span<const char16_t> units)
{
    event.hasText = true;
    event.text.assign(units.begin(), units.end());
}

bool postEvent(KeyboardEvent& event)
{
    if (linux_backend::waylandKeyboard())
        return postWaylandEvent(event);
    linux_backend::ServerWaitLimit limit;
    bool typed = true;
    if (event.hasText) {
        // The key-down types the whole piece, each character pressed and released; the key-up
        // of the pair has nothing left to send.
        if (!event.keyDown)
            return linux_backend::displayConnection() && !linux_backend::displayBroken();
        typed = linux_backend::typeUnicodeText(event.text);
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
    bool synced = linux_backend::syncDisplay();
    return synced && typed;
}

void announceUnicodeText(std::u16string_view units)
{
    if (linux_backend::waylandKeyboard())
        return wayland::prepareText(units);
    linux_backend::ServerWaitLimit limit;
    linux_backend::prepareTyping(units);
}

CGEventFlags eventSourceFlagsState(CGEventSourceStateID)
{
    linux_backend::ServerWaitLimit limit;
    std::optional<linux_backend::ModifierState> state = linux_backend::modifierState();
    if (!state)
        return 0;
    CGEventFlags flags = 0;
    if (state->mods & linux_backend::CONTROL_MASK)
        flags |= kCGEventFlagMaskCommand | kCGEventFlagMaskControl;
    if (state->mods & linux_backend::SHIFT_MASK)
        flags |= kCGEventFlagMaskShift;
    if (state->mods & linux_backend::MOD1_MASK)
        flags |= kCGEventFlagMaskAlternate;
    if (state->mods & linux_backend::LOCK_MASK)
        flags |= kCGEventFlagMaskAlphaShift;
    return flags;
}

bool keyboardStateLost()
{
    if (linux_backend::waylandKeyboard())
        return wayland::compositorBroken();
    return linux_backend::displayBroken();
}

} // namespace platform
