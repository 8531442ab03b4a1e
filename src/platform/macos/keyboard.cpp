// Keyboard events and the modifier state through CoreGraphics; the trust test through the
// accessibility API (HIServices).
#include "platform/keyboard.h"

#include <ApplicationServices/ApplicationServices.h>

#include <map>
#include <optional>

#include "platform/macos/command_letters.h"
#include "platform/macos/core_foundation.h"
#include "platform/macos/event_flags.h"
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
};

namespace {

// The key that a chord's key-down pressed in place of the key at its position, so that its
// key-up lets go of the same key.
std::map<KeyCode, KeyCode> pressedInPlaceOf;

// Answers the key that the event presses or lets go of: for a Command or Control chord of a
// letter, the key that types the letter with that modifier on the current layout (the key code
// of a Unicode event plays no part in what it types).
KeyCode keyToPost(const KeyboardEvent& event)
{
    if (event.hasText)
        return event.key;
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

} // namespace

void releaseKeyboardEvent(KeyboardEvent* event) { delete event; }

bool isProcessTrusted() { return AXIsProcessTrusted(); }

bool preflightPostEventAccess() { return CGPreflightPostEventAccess(); }

KeyboardEventRef createKeyboardEvent(KeyCode key, bool keyDown)
{
    // No event source: the event carries no source state of its own.
    CGEventRef event = CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(key), keyDown);
    if (!event)
        return nullptr;
    return KeyboardEventRef(new KeyboardEvent{macos::adoptCF(event), key, keyDown, false, std::nullopt});
}

void setEventFlags(KeyboardEvent& event, CGEventFlags flags)
{
    event.modifiers = flags;
    macos::setModifierFlags(event.event.get(), event.key, static_cast<::CGEventFlags>(flags));
}

void setEventUnicodeString(KeyboardEvent& event, std::span<const char16_t> units)
{
    event.hasText = true;
    CGEventKeyboardSetUnicodeString(event.event.get(), static_cast<UniCharCount>(units.size()),
                                    reinterpret_cast<const UniChar*>(units.data()));
}

// CGEventPost gives no answer: an event that the session does not take is lost silently. Every
// key that goes down is recorded before it does, and every key that goes up after it did, so
// that nothing stays down when the run ends, however it ends.
bool postEvent(KeyboardEvent& event)
{
    KeyCode key = keyToPost(event);
    CGEventRef posted = event.event.get();
    macos::CFOwned<CGEventRef> inPlace;
    if (key != event.key) {
        // A new event rather than a changed key code: an event made for one key may already
        // hold what that key types.
        inPlace = macos::adoptCF(CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(key), event.keyDown));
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

// Unicode events carry their text themselves; nothing needs preparing.
void announceUnicodeText(std::u16string_view) {}

CGEventFlags eventSourceFlagsState(CGEventSourceStateID state)
{
    return static_cast<CGEventFlags>(CGEventSourceFlagsState(static_cast<::CGEventSourceStateID>(state)));
}

// The event system of the login session does not go away while the process runs.
bool keyboardStateLost() { return false; }

} // namespace platform
