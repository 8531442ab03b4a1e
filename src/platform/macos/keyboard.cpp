// Keyboard events and the modifier state through CoreGraphics; the trust test through the
// accessibility API (HIServices).
#include "platform/keyboard.h"

#include <ApplicationServices/ApplicationServices.h>

#include "platform/macos/core_foundation.h"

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
};

void releaseKeyboardEvent(KeyboardEvent* event) { delete event; }

bool isProcessTrusted() { return AXIsProcessTrusted(); }

bool preflightPostEventAccess() { return CGPreflightPostEventAccess(); }

KeyboardEventRef createKeyboardEvent(KeyCode key, bool keyDown)
{
    // No event source: the event carries no source state of its own.
    CGEventRef event = CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(key), keyDown);
    if (!event)
        return nullptr;
    return KeyboardEventRef(new KeyboardEvent{macos::adoptCF(event)});
}

void setEventFlags(KeyboardEvent& event, CGEventFlags flags)
{
    CGEventSetFlags(event.event.get(), static_cast<::CGEventFlags>(flags));
}

void setEventUnicodeString(KeyboardEvent& event, std::span<const char16_t> units)
{
    CGEventKeyboardSetUnicodeString(event.event.get(), static_cast<UniCharCount>(units.size()),
                                    reinterpret_cast<const UniChar*>(units.data()));
}

// CGEventPost gives no answer: an event that the session does not take is lost silently.
bool postEvent(KeyboardEvent& event)
{
    CGEventPost(kCGSessionEventTap, event.event.get());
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
