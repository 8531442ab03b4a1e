#pragma once
// The one interface between the Linux backend's service files (at the top of linux/) and the
// ways it works with a window system: X11 (x11/), wlroots (wlroots/), KDE (kde/), GNOME
// (gnome/), with the kernel's devices and keyboard (kernel/) for hot keys, releases and input
// where the compositor offers none. Each way fills one table per service in the file of the
// service's name; window_system.cpp holds the table of ways, one row per way saying how it is
// detected and which tables serve keys, windows, hot keys and the release watch, and chooses
// one row per run. The service files call nothing of any way but these.
//
// The tables speak Linux terms: keyboard.cpp, the one adapter above them, gives a way a typing
// run's whole text once, decoded and with its line breaks folded (UTF-32), then how far each
// piece goes; a chord as modifier keys and an X keycode; and turns the way's answer (a named
// result with the line that says why) into what the seam expects. GNOME, KDE and the kernel
// keyboard fill their keyboard table from one typist (typist.h), each giving only how its keys
// go out.
//
// Hot keys likewise: hot_keys.cpp gives a way a hot key as modifier keys and an X keycode, and
// the release watch's held modifiers come back as modifier keys; keyboard.cpp makes event flags
// of them.

#include <cstddef>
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

// A keyboard event as the caller built it; keyboard.cpp turns it into the calls below.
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

// The modifier keys of a chord, or held, in Linux terms: Command and Control are both Control.
using ModifierKeys = std::uint8_t;
inline constexpr ModifierKeys MODIFIER_CONTROL = 1;
inline constexpr ModifierKeys MODIFIER_ALT = 2;
inline constexpr ModifierKeys MODIFIER_SHIFT = 4;
// Held only: Caps Lock is locked.
inline constexpr ModifierKeys MODIFIER_CAPS_LOCK = 8;

// A chord's key with the modifier keys held around it.
struct Chord {
    ModifierKeys modifiers = 0;
    // The X keycode (evdev code plus 8) of the key's position on a PC keyboard; never 0.
    std::uint8_t key = 0;
    // The letter that the US layout has at that position (lower case), 0 for other keys: a
    // Control chord of a letter must show the letter to clients that match shortcuts by it.
    char32_t letter = 0;
};

// What a way answers when asked to type or press keys, with one meaning in every way.
enum class KeyResult {
    done,
    unavailable, // the way's keyboard cannot be had (no session, device, keymap or display), or it went away
    untypable,   // a character of the text is typed by no key, and none can be bound for it
    noKey,       // the keymap has no key for a modifier that the chord needs
    stalled,     // the client in front read none of its keys within the limit
};

// The result with the line that says why, for standard error: written once by keyboard.cpp;
// empty where the way has nothing to say or said it already.
struct KeyOutcome {
    KeyResult result = KeyResult::done;
    std::string reason;
};

// Typing and chords in Linux terms. A text is begun whole, then typed in pieces by how far each
// piece goes; its characters are whole code points, each line break (CR LF, CR or LF) is one
// U'\n', and no control character but tab and line break is left in it.
struct KeyboardCalls {
    // The keys posted reach the window the user is in.
    bool (*trusted)();
    // Synthetic input can be posted at all.
    bool (*offered)();
    // The text whose pieces come next; where it cannot be typed at all, the failure.
    KeyOutcome (*beginText)(std::u32string_view text);
    // Types the begun text's characters from where the last piece ended up to end.
    KeyOutcome (*typeText)(std::size_t end);
    // A chord's key goes down with the modifier keys it needs, and up with them.
    KeyOutcome (*chordDown)(const Chord& chord);
    KeyOutcome (*chordUp)(const Chord& chord);
    // One modifier key of a spaced chord, as a key of its own (one of MODIFIER_CONTROL, _ALT,
    // _SHIFT); called only when it goes down first or up last.
    KeyOutcome (*modifierKey)(ModifierKeys key, bool down);
    // The modifiers held, and whether Caps Lock is locked.
    ModifierKeys (*heldModifiers)();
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

// A hot key in Linux terms: the modifier keys held with it (of MODIFIER_CONTROL, _ALT and
// _SHIFT) and its key's position.
struct HotKey {
    ModifierKeys modifiers = 0;
    // The X keycode (evdev code plus 8) of the key's position on a PC keyboard; never 0.
    std::uint8_t key = 0;
};

struct HotKeyCalls {
    HotKeyResult (*installHandler)(HotKeyHandler handler);
    HotKeyResult (*registerKey)(const HotKey& hotKey, HotKeyId id);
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
// The modifier keys held, and whether Caps Lock is locked: the way's own, or, once the release
// watch has asked for the modifier state, those of the way that watches releases.
ModifierKeys heldModifierKeys();
// The modifier keys that a hot key's Carbon modifier mask (cmdKey, shiftKey, optionKey,
// controlKey) asks for: Command and Control are both Control (hot_keys.cpp).
ModifierKeys hotKeyModifiers(std::uint32_t carbonModifiers);

} // namespace platform::linux_backend
