#pragma once
// The one interface between the Linux backend's service files (at the top of linux/) and the
// ways it works with a window system: X11 (x11/), wlroots (wlroots/), KDE (kde/), GNOME
// (gnome/), with the kernel's devices and keyboard (kernel/) for hot keys, releases and input
// where the compositor offers none. Each way fills one table per service in the file of the
// service's name; window_system.cpp holds the table of ways, one row per way saying how it is
// detected and which tables serve keys, windows, hot keys and the release watch, and chooses
// one row per run. The service files call nothing of any way but these.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/applications.h"
#include "platform/hot_keys.h"
#include "platform/keyboard.h"
#include "platform/session.h"
#include "platform/value.h"

struct xkb_keymap;

namespace platform {

// A keyboard event as the caller built it; what it does is the window system's business.
struct KeyboardEvent {
    KeyCode key = 0;
    bool keyDown = false;
    CGEventFlags flags = 0;
    bool hasText = false;
    std::u16string text;
};

// What the accessibility questions are asked of: the whole system, an application (its
// process) or a window (the window system's own number for it).
struct AccessibilityElement {
    enum class Kind { systemWide, application, window } kind = Kind::systemWide;
    Pid pid = 0;
    std::int64_t window = 0;
};

// The accessibility errors that the answers use, in the numbering of the macOS API.
inline constexpr std::int32_t kAXErrorCannotComplete = -25204;
inline constexpr std::int32_t kAXErrorAttributeUnsupported = -25205;
inline constexpr std::int32_t kAXErrorNoValue = -25212;

struct HotKeyEvent {
    HotKeyId id;
};

} // namespace platform

namespace platform::linux_backend {

struct KeyboardCalls {
    // The keys posted reach the window the user is in.
    bool (*trusted)();
    // Synthetic input can be posted at all.
    bool (*offered)();
    // Posts the event; false when it did not go out whole.
    bool (*post)(const KeyboardEvent& event);
    // A text is about to be typed in pieces: its keys may be made ready at once.
    void (*announceText)(std::u16string_view units);
    // The modifiers held, as event flags.
    CGEventFlags (*heldFlags)();
    // The window system went away or stopped answering.
    bool (*lost)();
};

struct ApplicationCalls {
    std::optional<RunningApplication> (*frontmost)();
    std::optional<RunningApplication> (*running)(Pid pid);
    AttributeResult (*copyAttribute)(const AccessibilityElement& element, const char* attribute);
    std::optional<Pid> (*elementPid)(const AccessibilityElement& element);
};

struct SessionCalls {
    std::optional<Value> (*windowList)();
    std::optional<Value> (*sessionDictionary)();
    bool (*secureInput)();
};

struct WindowServerCalls {
    std::optional<Value> (*spacesForWindow)(std::int64_t window);
    std::optional<Value> (*displaySpaces)();
};

// What a way answers when asked for hot keys, with one meaning in every way.
enum class HotKeyResult {
    done,
    unavailable, // the way cannot serve hot keys now (no display, compositor or device, or it went away)
    noKey,       // the key has no keycode on this keyboard
    taken,       // this run, another program or the user's own configuration holds the combination
    refused,     // the window system refused it
};

struct HotKeyCalls {
    HotKeyResult (*installHandler)(HotKeyHandler handler);
    HotKeyResult (*registerKey)(KeyCode key, std::uint32_t carbonModifiers, HotKeyId id);
    void (*runLoop)();
    void (*stopLoop)();
};

// The user's keymap and the group in effect; the keymap is a reference of the caller's.
struct CurrentKeymap {
    xkb_keymap* keymap = nullptr;
    std::uint32_t group = 0;
};

struct InputSourceCalls {
    // Nothing when the keymap cannot be read (the window system stopped answering).
    std::optional<CurrentKeymap> (*keymap)();
    std::optional<std::string> (*sourceId)();
};

struct WindowSystemCalls {
    const KeyboardCalls* keyboard;
    const ApplicationCalls* applications;
    const SessionCalls* session;
    const WindowServerCalls* windowServer;
    const HotKeyCalls* hotKeys;
    const InputSourceCalls* inputSources;
    // Why this window system cannot serve a need, as a line for standard error.
    std::optional<std::string> (*refusal)(WindowSystemNeed need);
};

// The calls of the way this run works on (window_system.cpp chooses it).
const WindowSystemCalls& windowSystemCalls();
// The hot keys of the run: the way's own, sway's bindings or the kernel's input devices.
const HotKeyCalls& hotKeyCalls();
// The modifiers held: the way's own, or, once the release watch has asked for the modifier
// state, those of the way that watches releases.
CGEventFlags heldModifierFlags();

} // namespace platform::linux_backend
