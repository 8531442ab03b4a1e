#pragma once
// Keyboard events, the two permission tests and the modifier state.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace platform {

// A physical key position, numbered as macOS virtual key codes; each backend maps them to its
// own keys.
using KeyCode = std::uint16_t;

// Modifier flags of an event, with the bits numbered as on macOS.
using CGEventFlags = std::uint64_t;
inline constexpr CGEventFlags kCGEventFlagMaskAlphaShift = 0x10000;
inline constexpr CGEventFlags kCGEventFlagMaskShift = 0x20000;
inline constexpr CGEventFlags kCGEventFlagMaskControl = 0x40000;
inline constexpr CGEventFlags kCGEventFlagMaskAlternate = 0x80000;
inline constexpr CGEventFlags kCGEventFlagMaskCommand = 0x100000;
inline constexpr CGEventFlags kCGEventFlagMaskSecondaryFn = 0x800000;

// Whose modifier state eventSourceFlagsState reads.
using CGEventSourceStateID = std::int32_t;
inline constexpr CGEventSourceStateID kCGEventSourceStateCombinedSessionState = 0;
inline constexpr CGEventSourceStateID kCGEventSourceStateHIDSystemState = 1;

// A keyboard event that this process created; each backend defines it.
struct KeyboardEvent;
void releaseKeyboardEvent(KeyboardEvent* event);
struct KeyboardEventRelease {
    void operator()(KeyboardEvent* event) const noexcept { releaseKeyboardEvent(event); }
};
// The owning handle: an event is released exactly once, whatever path its creator takes.
using KeyboardEventRef = std::unique_ptr<KeyboardEvent, KeyboardEventRelease>;

// True when the process is trusted for accessibility (allowed to control the computer).
bool isProcessTrusted();
// True when the process may post events; without it the system drops what it posts.
bool preflightPostEventAccess();

// Creates a key-down or key-up event of a key, with no source; empty when creation fails.
KeyboardEventRef createKeyboardEvent(KeyCode key, bool keyDown);
// Replaces the modifier flags of the event.
void setEventFlags(KeyboardEvent& event, CGEventFlags flags);
// Makes the event type these 1 to 16 UTF-16 code units instead of its key's character.
void setEventUnicodeString(KeyboardEvent& event, std::span<const char16_t> units);
// Posts the event at the session tap; events take effect in the order they are posted. False
// when the event cannot reach the window system (its connection is broken or stalled).
bool postEvent(KeyboardEvent& event);
// Tells the backend the whole text that the coming Unicode events will type, before the first
// of them, so that it can prepare keys for all of it at once rather than chunk by chunk.
void announceUnicodeText(std::u16string_view units);

// The modifier flags held now, as seen by the given state.
CGEventFlags eventSourceFlagsState(CGEventSourceStateID state);
// True once the window system can no longer be reached (its connection broke or stalled), so
// that the flags read above are no longer real.
bool keyboardStateLost();

} // namespace platform
