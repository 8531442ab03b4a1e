#include "platform/linux/wlroots/virtual_keyboard.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/acting.h"
#include "platform/linux/client_intake.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wayland/layouts.h"
#include "platform/linux/wlroots/kept_bindings.h"
#include "platform/linux/wlroots/seat_layout.h"
#include "platform/linux/wlroots/typing_keymap.h"
#include "platform/linux/wlroots/windows.h"
#include "platform/streams.h"
#include "virtual-keyboard-client.h"
#include "wayland-core-client.h"

namespace platform::wlroots {
namespace {

struct ModifierState {
    xkb_mod_mask_t mods = 0;
    xkb_layout_index_t group = 0;
    bool operator==(const ModifierState&) const = default;
};

struct Keyboard {
    bool tried = false;
    xkb_context* context = nullptr;
    KeymapRef user;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    KeymapTurn turn;
    // What the last keymap bound, kept for the next turn and the next run.
    KeptBindings kept;
    bool uploaded = false;
    bool hadKeyboard = false;
    ModifierState sent;
    // The text begun, and how far typing has come in it.
    std::u32string text;
    std::size_t typed = 0;
};

Keyboard keyboard;

// How long the first key waits on a seat that had no keyboard before ours when its clients
// cannot be watched. Measured under headless sway: with round trips alone GTK 3, Qt 5 and
// Xwayland lost the first keys in most runs; 50 ms lost them too at a load of 13 on two cores.
constexpr std::uint32_t NEW_SEAT_KEYBOARD_WAIT_US = 50000;

std::uint64_t nowMilliseconds() { return monotonicMicroseconds() / 1000; }

// The user's keymap and the virtual keyboard, made on first need; false without them.
bool ready()
{
    if (!keyboard.tried) {
        keyboard.tried = true;
        if (!wayland::offersVirtualKeyboard())
            return false;
        keyboard.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!keyboard.context)
            return false;
        // Read before our own keyboard exists, which would become the seat's keyboard.
        keyboard.user = userKeymap();
        keyboard.hadKeyboard = wayland::seatHasKeyboard();
        keyboard.kept = readKeptBindings();
        if (!keyboard.user)
            return false;
        seatGroup(keyboard.user.get());
        keyboard.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(wayland::virtualKeyboardManager(), wayland::seat());
    }
    return keyboard.keyboard && !wayland::compositorBroken();
}

// Hands the compositor the turn's keymap; it reaches the focused client before the keys after it.
bool upload(KeymapTurn turn)
{
    if (!turn.keymap)
        return false;
    int fd = ::memfd_create("korvane-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    // The text with its terminating NUL, as the keymap format wants.
    const std::size_t size = turn.text.size() + 1;
    bool written = ::write(fd, turn.text.c_str(), size) == static_cast<ssize_t>(size);
    if (written)
        zwp_virtual_keyboard_v1_keymap(keyboard.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    // The request carries a copy of the descriptor.
    ::close(fd);
    if (!written)
        return false;
    keyboard.turn = std::move(turn);
    if (!keyboard.uploaded) {
        keyboard.uploaded = true;
        // The round trip has the compositor add our keyboard. A seat without a keyboard gains
        // one with it, and its clients make their keyboard objects only once they hear of it
        // and get to it: keys sent before would find none and be lost. So the first key waits
        // until the clients have read the news and the keymap that follows and sleep again;
        // where that cannot be seen, for a pause.
        if (!keyboard.hadKeyboard) {
            linux_backend::beginClientIntake(wayland::compositorFd());
            linux_backend::markClientRuns();
        }
        if (!wayland::roundTrip())
            return false;
        if (!keyboard.hadKeyboard) {
            if (!linux_backend::awaitClientsIdle())
                sleepMicroseconds(NEW_SEAT_KEYBOARD_WAIT_US);
            if (!wayland::roundTrip())
                return false;
        }
    }
    // A new keymap starts with no modifier in effect.
    keyboard.sent = {};
    return true;
}

void sendModifiers(ModifierState state)
{
    if (state == keyboard.sent)
        return;
    zwp_virtual_keyboard_v1_modifiers(keyboard.keyboard, state.mods, 0, 0, state.group);
    keyboard.sent = state;
}

void tap(const Stroke& stroke, xkb_mod_mask_t extraMods)
{
    sendModifiers({stroke.mods | extraMods, stroke.group});
    const std::uint32_t evdev = stroke.keycode - 8;
    const auto time = static_cast<std::uint32_t>(nowMilliseconds());
    zwp_virtual_keyboard_v1_key(keyboard.keyboard, time, evdev, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(keyboard.keyboard, time, evdev, WL_KEYBOARD_KEY_STATE_RELEASED);
}

// True when the turn's keymap binds the keycode to characters of the helper's own.
bool isBound(xkb_keycode_t keycode)
{
    return std::any_of(keyboard.turn.bindings.begin(), keyboard.turn.bindings.end(),
                       [&](const Binding& binding) { return binding.keycode == keycode; });
}

// Ends a batch with nothing held, and waits until the compositor has handled it.
bool finishBatch()
{
    // What was known of windows may change with the keys.
    linux_backend::noteActed();
    sendModifiers({});
    return wayland::flush() && wayland::roundTrip();
}

// Notes when the keys of the bindings were last typed, for the next run's wait.
void noteTyped(bool usedBindings)
{
    if (!usedBindings || keyboard.kept.bindings.empty())
        return;
    keyboard.kept.lastKeyMs = nowMilliseconds();
    writeKeptBindings(keyboard.kept);
}

// How long a client has to read keys typed with a binding before the keycode types something
// else: X clients through Xwayland read the keymap anew when they handle its change, and would
// read the old keys in the new keymap. A Wayland client gets the keymap in order with the keys
// and needs no time.
constexpr std::uint64_t READER_GRACE_MS = 300;

// A keymap that types the characters from the first on, beside what earlier turns and runs
// left bound; the user's own keys when none is missing.
bool uploadTurnFor(std::span<const char32_t> characters)
{
    KeymapTurn turn = buildTurn(keyboard.context, keyboard.user.get(), characters, keyboard.kept.bindings);
    if (turn.rebinds && focusedWindowIsX() != false) {
        std::uint64_t readBy = keyboard.kept.lastKeyMs + READER_GRACE_MS;
        std::uint64_t now = nowMilliseconds();
        // The record's time comes from this machine's monotonic clock; one from the future is not.
        if (readBy > now && readBy - now <= READER_GRACE_MS)
            sleepMicroseconds(static_cast<std::uint32_t>((readBy - now) * 1000));
    }
    if (turn.bindings != keyboard.kept.bindings) {
        keyboard.kept.bindings = turn.bindings;
        writeKeptBindings(keyboard.kept);
    }
    return upload(std::move(turn));
}

} // namespace

bool keyboardOffered() { return wayland::offersVirtualKeyboard() && !wayland::compositorBroken(); }

linux_backend::KeyOutcome beginText(std::u32string_view text)
{
    keyboard.text = text;
    keyboard.typed = 0;
    if (!ready())
        return {linux_backend::KeyResult::unavailable, ""};
    linux_backend::beginClientIntake(wayland::compositorFd());
    if (!uploadTurnFor(keyboard.text))
        return {linux_backend::KeyResult::unavailable, ""};
    return {};
}

linux_backend::KeyOutcome typeText(std::size_t end)
{
    using linux_backend::KeyResult;
    if (!ready())
        return {KeyResult::unavailable, ""};
    end = std::min(end, keyboard.text.size());
    bool usedBindings = false;
    for (; keyboard.typed < end; ++keyboard.typed) {
        const char32_t character = keyboard.text[keyboard.typed];
        std::optional<Stroke> stroke = keyboard.uploaded ? findStroke(keyboard.turn.keymap.get(), character) : std::nullopt;
        if (!stroke) {
            // The next turn: the rest of the text from here, as far as the spare keycodes go.
            // The keys typed so far go out with the keymap they were typed in, and their time
            // counts for the clients' grace before a keycode is bound anew.
            if (!finishBatch())
                return {KeyResult::unavailable, ""};
            noteTyped(usedBindings);
            if (!uploadTurnFor(std::u32string_view(keyboard.text).substr(keyboard.typed)))
                return {KeyResult::unavailable, ""};
            stroke = findStroke(keyboard.turn.keymap.get(), character);
            if (!stroke) {
                // No key of the turn's keymap holds it: the typing stops here, and says so,
                // rather than go on without the character.
                char message[96];
                std::snprintf(message, sizeof message,
                              "cannot type U+%04X: no key types it and no keycode is free to bind it\n",
                              static_cast<unsigned>(character));
                return {KeyResult::untypable, message};
            }
        }
        tap(*stroke, 0);
        usedBindings = usedBindings || isBound(stroke->keycode);
    }
    const bool finished = finishBatch();
    noteTyped(usedBindings);
    if (!finished)
        return {KeyResult::unavailable, ""};
    // The next piece goes out once the clients have taken the keys of this one; after the last
    // nothing waits.
    if (keyboard.typed >= keyboard.text.size() || linux_backend::awaitClientIntake())
        return {};
    return {KeyResult::stalled, linux_backend::CLIENT_STALLED_LINE};
}

bool typeChord(const linux_backend::Chord& chord)
{
    if (!ready())
        return false;
    if (!keyboard.uploaded && !uploadTurnFor({}))
        return false;
    xkb_keymap* keymap = keyboard.turn.keymap.get();
    auto mask = [&](const char* name) {
        xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
        return index == XKB_MOD_INVALID ? xkb_mod_mask_t{0} : xkb_mod_mask_t{1} << index;
    };
    xkb_mod_mask_t mods = 0;
    if (chord.modifiers & linux_backend::MODIFIER_CONTROL)
        mods |= mask(XKB_MOD_NAME_CTRL);
    if (chord.modifiers & linux_backend::MODIFIER_ALT)
        mods |= mask(XKB_MOD_NAME_ALT);
    if (chord.modifiers & linux_backend::MODIFIER_SHIFT)
        mods |= mask(XKB_MOD_NAME_SHIFT);
    const std::uint8_t keycode = chord.key;
    // Toolkits match a Control shortcut by the letter's symbol, so the letter must show: the
    // key with the letter in whichever group has it, bound to a spare keycode if none does.
    if (chord.letter != 0 && (mods & mask(XKB_MOD_NAME_CTRL))) {
        std::optional<Stroke> stroke = findStroke(keymap, chord.letter);
        if (!stroke) {
            const char32_t wanted[] = {chord.letter};
            if (!uploadTurnFor(wanted))
                return false;
            stroke = findStroke(keyboard.turn.keymap.get(), chord.letter);
        }
        if (stroke) {
            tap(*stroke, mods);
            return finishBatch();
        }
    }
    tap(Stroke{keycode, 0, 0}, mods);
    return finishBatch();
}

} // namespace platform::wlroots
