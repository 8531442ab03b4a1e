// Keyboard events through SendInput. A Unicode event's text goes out as one SendInput call of
// KEYEVENTF_UNICODE key presses, line ends and tabs as the Return and Tab keys; a key event's
// modifier flags become real keys around it: Command and Control the left Control key, Option
// the left Alt key, Shift the left Shift key.
#include "platform/keyboard.h"

#include <windows.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/session.h"
#include "platform/streams.h"
#include "platform/windows/foreground.h"
#include "platform/windows/held_keys.h"
#include "platform/windows/key_positions.h"
#include "platform/windows/physical_modifiers.h"

namespace platform {

struct KeyboardEvent {
    KeyCode key = 0;
    bool keyDown = false;
    CGEventFlags flags = 0;
    bool hasText = false;
    std::u16string text;
};

namespace {

using windows::PressedKey;

struct FlagKey {
    CGEventFlags flag;
    KeyCode key; // the key that makes the flag real
};

// In the order in which the keys go down.
constexpr std::array FLAG_KEYS = std::to_array<FlagKey>({
    {kCGEventFlagMaskCommand, 55},
    {kCGEventFlagMaskControl, 59},
    {kCGEventFlagMaskAlternate, 58},
    {kCGEventFlagMaskShift, 56},
});

// The modifier keys that each key-down pressed for its flags, let go with its key-up, and the
// key that it pressed for its position.
struct PressedChord {
    std::vector<PressedKey> modifiers;
    PressedKey key;
};
std::map<KeyCode, PressedChord> pressedFor;

// Whether the last unit typed was a CR, so that an LF right after it, even in the next event,
// is part of the same line end.
bool afterCarriageReturn = false;
// The code units of the announced text, and how many of them have gone out, for the message
// that says what was not typed.
std::size_t announcedUnits = 0;
std::size_t typedUnits = 0;

PressedKey pressedKeyFor(const windows::PcKey& pc, HKL layout)
{
    // A key's virtual key on the layout in front, from its position; the US one where the
    // layout has none there.
    UINT virtualKey = MapVirtualKeyExW(pc.scanCode | (pc.extended ? 0xE000u : 0u), MAPVK_VSC_TO_VK_EX, layout);
    if (virtualKey == 0 || virtualKey > 0xFF)
        virtualKey = pc.usVirtualKey;
    return {static_cast<std::uint8_t>(virtualKey), pc.scanCode, pc.extended};
}

// The key that types a Control chord's letter on the layout in front, so that the application
// sees Ctrl+V wherever the layout puts V; else the US position.
PressedKey chordLetterKey(char16_t letter, const windows::PcKey& pc, HKL layout)
{
    const SHORT found = VkKeyScanExW(static_cast<WCHAR>(letter + ('a' - 'A')), layout);
    if (found != -1 && (found >> 8 & 0xFF) == 0) {
        const auto virtualKey = static_cast<std::uint8_t>(found & 0xFF);
        const UINT scan = MapVirtualKeyExW(virtualKey, MAPVK_VK_TO_VSC_EX, layout);
        if (scan != 0)
            return {virtualKey, static_cast<std::uint16_t>(scan & 0xFF), (scan & 0xFF00) == 0xE000};
    }
    return {pc.usVirtualKey, pc.scanCode, pc.extended};
}

bool postKeyDown(const KeyboardEvent& event, const windows::PcKey& pc)
{
    const HKL layout = windows::foregroundLayout();
    const CGEventFlags active = windows::asyncModifierFlags();
    PressedChord chord;
    bool delivered = true;
    CGEventFlags pressedFlags = active;
    for (const FlagKey& flagKey : FLAG_KEYS) {
        const CGEventFlags real = windows::modifierFlagAt(flagKey.key);
        if (!(event.flags & flagKey.flag) || (pressedFlags & real))
            continue;
        // The event's own key, when it is this modifier key, sets the flag itself.
        if (windows::modifierFlagAt(event.key) == real)
            continue;
        const std::optional<windows::PcKey> modifier = windows::pcKeyAt(flagKey.key);
        if (!modifier)
            continue;
        const PressedKey key{modifier->usVirtualKey, modifier->scanCode, modifier->extended};
        delivered = windows::pressKey(key) && delivered;
        chord.modifiers.push_back(key);
        pressedFlags |= real;
    }
    const std::optional<char16_t> letter = windows::usLetterAt(event.key);
    if (letter && (event.flags & (kCGEventFlagMaskCommand | kCGEventFlagMaskControl)))
        chord.key = chordLetterKey(*letter, pc, layout);
    else
        chord.key = pressedKeyFor(pc, layout);
    delivered = windows::pressKey(chord.key) && delivered;
    pressedFor[event.key] = chord;
    return delivered;
}

bool postKeyUp(const KeyboardEvent& event, const windows::PcKey& pc)
{
    auto found = pressedFor.find(event.key);
    if (found == pressedFor.end())
        return windows::releaseKey(pressedKeyFor(pc, windows::foregroundLayout()));
    const PressedChord chord = found->second;
    pressedFor.erase(found);
    bool delivered = windows::releaseKey(chord.key);
    for (auto modifier = chord.modifiers.rbegin(); modifier != chord.modifiers.rend(); ++modifier)
        delivered = windows::releaseKey(*modifier) && delivered;
    return delivered;
}

INPUT keyInput(WORD virtualKey, WORD scan, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

void appendKeyPress(std::vector<INPUT>& inputs, WORD virtualKey)
{
    const auto scan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    inputs.push_back(keyInput(virtualKey, scan, 0));
    inputs.push_back(keyInput(virtualKey, scan, KEYEVENTF_KEYUP));
}

// Types the units as one batch; false, with a line on standard error, when SendInput took
// fewer events than it was given.
bool typeUnits(const std::u16string& units)
{
    std::vector<INPUT> inputs;
    inputs.reserve(units.size() * 2);
    for (char16_t unit : units) {
        const bool lineFeedAfterReturn = unit == u'\n' && afterCarriageReturn;
        afterCarriageReturn = unit == u'\r';
        if (lineFeedAfterReturn)
            continue;
        if (unit == u'\r' || unit == u'\n') {
            // A line end typed as a character inserts nothing in a rich-edit control.
            appendKeyPress(inputs, VK_RETURN);
        } else if (unit == u'\t') {
            appendKeyPress(inputs, VK_TAB);
        } else {
            inputs.push_back(keyInput(0, unit, KEYEVENTF_UNICODE));
            inputs.push_back(keyInput(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
        }
    }
    if (inputs.empty())
        return true;
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent == inputs.size()) {
        typedUnits += units.size();
        return true;
    }
    // Blocked input (the secure desktop, another desktop in front) takes nothing or part of a
    // batch; the caller stops, and the text from here on was not typed.
    const std::size_t left = announcedUnits > typedUnits ? announcedUnits - typedUnits : units.size();
    writeError("SendInput took " + std::to_string(sent) + " of " + std::to_string(inputs.size()) +
               " key events (error " + std::to_string(GetLastError()) + "); the last " + std::to_string(left) + " of " +
               std::to_string(announcedUnits) + " UTF-16 code units of the text were not typed, or only in part\n");
    return false;
}

} // namespace

void releaseKeyboardEvent(KeyboardEvent* event) { delete event; }

// UIPI drops the keys that the helper posts to a process of a higher integrity level, and the
// secure desktop takes none: in either case nothing posted would reach its target.
bool isProcessTrusted()
{
    if (windows::inputDesktopElsewhere())
        return false;
    const std::optional<windows::Foreground> front = windows::foreground();
    return !front || !windows::higherIntegrity(front->processId);
}

bool preflightPostEventAccess() { return isProcessTrusted(); }

KeyboardEventRef createKeyboardEvent(KeyCode key, bool keyDown)
{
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
    if (event.hasText)
        // The key-down types the whole piece, each character pressed and let go; the key-up of
        // the pair has nothing left to send.
        return event.keyDown ? typeUnits(event.text) : true;
    const std::optional<windows::PcKey> pc = windows::pcKeyAt(event.key);
    if (!pc)
        return true;
    return event.keyDown ? postKeyDown(event, *pc) : postKeyUp(event, *pc);
}

void announceUnicodeText(std::u16string_view units)
{
    afterCarriageReturn = false;
    announcedUnits = units.size();
    typedUnits = 0;
}

CGEventFlags eventSourceFlagsState(CGEventSourceStateID state)
{
    return state == kCGEventSourceStateHIDSystemState ? windows::physicalModifierFlags()
                                                      : windows::asyncModifierFlags();
}

// The input system is in the kernel: there is no connection to lose.
bool keyboardStateLost() { return false; }

} // namespace platform
