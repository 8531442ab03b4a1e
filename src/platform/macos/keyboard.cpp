// Keyboard events and the modifier state through CoreGraphics; the trust test through the
// accessibility API (HIServices).
#include "platform/keyboard.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/macos/command_letters.h"
#include "platform/macos/core_foundation.h"
#include "platform/macos/event_flags.h"
#include "platform/macos/event_source.h"
#include "platform/macos/held_keys.h"

namespace platform {

// The seam numbers the flags and the source states as macOS does.
static_assert(kCGEventFlagMaskAlphaShift == ::kCGEventFlagMaskAlphaShift);
static_assert(kCGEventFlagMaskShift == ::kCGEventFlagMaskShift);
static_assert(kCGEventFlagMaskControl == ::kCGEventFlagMaskControl);
static_assert(kCGEventFlagMaskAlternate == ::kCGEventFlagMaskAlternate);
static_assert(kCGEventFlagMaskCommand == ::kCGEventFlagMaskCommand);
static_assert(kCGEventFlagMaskSecondaryFn == ::kCGEventFlagMaskSecondaryFn);
static_assert(kCGEventSourceStateCombinedSessionState == ::kCGEventSourceStateCombinedSessionState);
static_assert(kCGEventSourceStateHIDSystemState == ::kCGEventSourceStateHIDSystemState);
static_assert(kCGSessionEventTap == 1);
static_assert(sizeof(KeyCode) == sizeof(CGKeyCode));
static_assert(sizeof(char16_t) == sizeof(UniChar));

struct KeyboardEvent {
    macos::CFOwned<CGEventRef> event;
    KeyCode key = 0;
    bool keyDown = false;
    bool hasText = false;
    std::optional<CGEventFlags> modifiers; // as set, before the event is posted
    std::u16string text;                   // the Unicode string set, when hasText
};

namespace {

// The key that a chord's key-down pressed in place of the key at its position, so that its
// key-up lets go of the same key.
std::map<KeyCode, KeyCode> pressedInPlaceOf;

// Answers the key that a key event (not a text's) presses or lets go of: for a Command or
// Control chord of a letter, the key that types the letter with that modifier on the current
// layout.
KeyCode keyToPost(const KeyboardEvent& event)
{
    if (!event.keyDown) {
        auto found = pressedInPlaceOf.find(event.key);
        if (found == pressedInPlaceOf.end())
            return event.key;
        KeyCode pressed = found->second;
        pressedInPlaceOf.erase(found);
        return pressed;
    }
    KeyCode pressed = event.modifiers ? macos::chordKeyForLetter(event.key, *event.modifiers) : event.key;
    if (pressed != event.key)
        pressedInPlaceOf[event.key] = pressed;
    else
        pressedInPlaceOf.erase(event.key);
    return pressed;
}

// One key press of a typed text: a run of characters as a Unicode event of key code 0, or a
// line break as the Return key.
struct TextPress {
    KeyCode key = 0;
    std::u16string_view units; // empty for Return
};

// Whether the last text typed ended in a carriage return, so that a line feed at the start of
// the next is the second half of that line break.
bool textEndedInCarriageReturn = false;

// Cuts a text into its presses: each CR LF pair, lone CR and lone LF is one Return. Sent as
// characters, CR LF made two line ends (in Terminal, two commands), and whether a lone line
// feed was read as Return depended on the application.
std::vector<TextPress> textPresses(std::u16string_view text, bool afterCarriageReturn)
{
    std::vector<TextPress> presses;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        if (i > runStart)
            presses.push_back({0, text.substr(runStart, i - runStart)});
        runStart = i + 1;
        const bool secondHalf = text[i] == u'\n' && (i > 0 ? text[i - 1] == u'\r' : afterCarriageReturn);
        if (!secondHalf)
            presses.push_back({kVK_Return, {}});
    }
    if (runStart < text.size())
        presses.push_back({0, text.substr(runStart)});
    return presses;
}

// Types the text of an event: every press as its key-down and key-up, each made before the
// first goes out, so that a failure posts nothing of it.
bool typeText(const KeyboardEvent& event)
{
    std::vector<TextPress> presses = textPresses(event.text, textEndedInCarriageReturn);
    std::vector<macos::CFOwned<CGEventRef>> made;
    for (const TextPress& press : presses) {
        for (bool keyDown : {true, false}) {
            macos::CFOwned<CGEventRef> one = macos::adoptCF(macos::createSourcedKeyboardEvent(press.key, keyDown));
            if (!one)
                return false;
            if (event.modifiers)
                macos::setModifierFlags(one.get(), press.key, static_cast<::CGEventFlags>(*event.modifiers));
            // Return goes without a string: the system's own translation of the key is the one
            // every application expects.
            if (!press.units.empty())
                CGEventKeyboardSetUnicodeString(one.get(), static_cast<UniCharCount>(press.units.size()),
                                                reinterpret_cast<const UniChar*>(press.units.data()));
            made.push_back(std::move(one));
        }
    }
    textEndedInCarriageReturn = !event.text.empty() && event.text.back() == u'\r';
    for (std::size_t i = 0; i < made.size(); i += 2) {
        const KeyCode key = presses[i / 2].key;
        macos::noteKeyDown(key);
        CGEventPost(kCGSessionEventTap, made[i].get());
        CGEventPost(kCGSessionEventTap, made[i + 1].get());
        macos::noteKeyUp(key);
    }
    return true;
}

} // namespace

void releaseKeyboardEvent(KeyboardEvent* event) { delete event; }

bool isProcessTrusted() { return AXIsProcessTrusted(); }

bool preflightPostEventAccess() { return CGPreflightPostEventAccess(); }

KeyboardEventRef createKeyboardEvent(KeyCode key, bool keyDown)
{
    CGEventRef event = macos::createSourcedKeyboardEvent(key, keyDown);
    if (!event)
        return nullptr;
    return KeyboardEventRef(new KeyboardEvent{macos::adoptCF(event), key, keyDown, false, std::nullopt, {}});
}

void setEventFlags(KeyboardEvent& event, CGEventFlags flags)
{
    event.modifiers = flags;
    macos::setModifierFlags(event.event.get(), event.key, static_cast<::CGEventFlags>(flags));
}

void setEventUnicodeString(KeyboardEvent& event, std::span<const char16_t> units)
{
    event.hasText = true;
    event.text.assign(units.begin(), units.end());
}

// CGEventPost gives no answer: an event that the session does not take is lost silently. Every
// key that goes down is recorded before it does, and every key that goes up after it did, so
// that nothing stays down when the run ends, however it ends.
bool postEvent(KeyboardEvent& event)
{
    // The key-down of a text types all of it, each press down and up; its key-up has nothing
    // left to send.
    if (event.hasText)
        return event.keyDown ? typeText(event) : true;
    textEndedInCarriageReturn = false;
    KeyCode key = keyToPost(event);
    CGEventRef posted = event.event.get();
    macos::CFOwned<CGEventRef> inPlace;
    if (key != event.key) {
        // A new event rather than a changed key code: an event made for one key may already
        // hold what that key types.
        inPlace = macos::adoptCF(macos::createSourcedKeyboardEvent(key, event.keyDown));
        if (!inPlace)
            return false;
        macos::setModifierFlags(inPlace.get(), key, static_cast<::CGEventFlags>(event.modifiers.value_or(0)));
        posted = inPlace.get();
    }
    if (event.keyDown)
        macos::noteKeyDown(key);
    CGEventPost(kCGSessionEventTap, posted);
    if (!event.keyDown)
        macos::noteKeyUp(key);
    return true;
}

// Each text event carries its characters itself; nothing needs preparing.
void announceUnicodeText(std::u16string_view) {}

CGEventFlags eventSourceFlagsState(CGEventSourceStateID state)
{
    return static_cast<CGEventFlags>(CGEventSourceFlagsState(static_cast<::CGEventSourceStateID>(state)));
}

// The event system of the login session does not go away while the process runs.
bool keyboardStateLost() { return false; }

} // namespace platform
