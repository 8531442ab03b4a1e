// Keyboard events on GNOME go out as key presses of mutter's remote-desktop session, in the
// seat's keymap, which the helper cannot change: each character is typed by the key (with the
// modifiers of its level, or a dead key) that types it in the group in effect. A text is
// planned whole before its first key, so that a character that no key types fails the run
// with nothing typed.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/client_intake.h"
#include "platform/linux/gnome/calls.h"
#include "platform/linux/gnome/layout.h"
#include "platform/linux/gnome/remote_desktop.h"
#include "platform/linux/key_positions.h"
#include "platform/linux/key_strokes.h"
#include "platform/linux/typed_characters.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/streams.h"

namespace platform::gnome {
namespace {

using linux_backend::KeyAction;
using linux_backend::TextKeys;
using linux_backend::UntypableCharacter;

// Before a character composed with a dead key, after the client has gone idle. Measured under
// headless mutter 43.8 with Qt 5.15: without it the composed character often landed one to a
// dozen characters early.
constexpr std::uint32_t COMPOSED_CHARACTER_PAUSE_US = 10000;

// Pieces of a text sent before the helper waits for mutter to have handled them and the clients
// to have taken them. Every piece: GTK answers every key with the text around the cursor (up
// to 4 KB), and two pieces' answers on a long line were more than its connection holds while
// mutter was busy with the keys.
constexpr int PIECES_PER_SETTLE = 1;

struct Typing {
    bool announced = false;
    std::optional<TextKeys> keys; // nothing when the text cannot be typed
    std::size_t nextCharacter = 0;
    int piecesSinceSettled = 0;
};

struct Keyboard {
    bool refusalWritten = false;
    Typing typing;
    // The keys to let go at a chord's key-up event.
    std::vector<KeyAction> pendingUps;
};

Keyboard keyboard;

// The session, made on the first key; says once why it cannot be had.
bool sessionReady()
{
    if (startSession())
        return true;
    if (!keyboard.refusalWritten) {
        keyboard.refusalWritten = true;
        if (std::optional<std::string> refusal = sessionRefusal())
            writeError(*refusal);
    }
    return false;
}

bool sendActions(const std::vector<KeyAction>& actions, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        if (!sendKey(actions[i].code, actions[i].down))
            return false;
    }
    return true;
}

// The characters to plan: a carriage return and line feed pair is one line break, so its line
// feed becomes a character that types nothing, which keeps the characters where they stand.
std::u32string planningText(std::u32string characters)
{
    for (std::size_t i = 1; i < characters.size(); ++i)
        if (characters[i] == U'\n' && characters[i - 1] == U'\r')
            characters[i] = U'\0';
    return characters;
}

void writeUntypable(const UntypableCharacter& untypable)
{
    char message[200];
    std::snprintf(message, sizeof message,
                  "cannot type U+%04X: no key of GNOME's keyboard layout types it, and mutter takes no character "
                  "that its keymap lacks; nothing of the text was typed\n",
                  static_cast<unsigned>(untypable.character));
    writeError(message);
}

void announceText(std::u16string_view units)
{
    keyboard.typing = {};
    keyboard.typing.announced = true;
    if (!sessionReady())
        return;
    std::optional<Layout> layout = currentLayout();
    if (!layout)
        return;
    auto plan = linux_backend::planText(layout->keymap, layout->group, planningText(linux_backend::decodeUnits(units)));
    if (auto* untypable = std::get_if<UntypableCharacter>(&plan)) {
        writeUntypable(*untypable);
        return;
    }
    keyboard.typing.keys = std::move(std::get<TextKeys>(plan));
    linux_backend::beginClientIntake(wayland::compositorFd());
}

// True when the character's keys are two taps: a dead key and the key it composes with.
bool isComposed(const std::vector<KeyAction>& actions, std::size_t begin, std::size_t end)
{
    int taps = 0;
    for (std::size_t i = begin; i + 1 < end; ++i)
        if (actions[i].down && !actions[i + 1].down && actions[i].code == actions[i + 1].code)
            ++taps;
    return taps > 1;
}

// Types the next characters of the announced text, as many as the piece holds.
bool typePiece(std::u16string_view units)
{
    if (!keyboard.typing.announced)
        announceText(units);
    if (!keyboard.typing.keys)
        return false;
    const TextKeys& keys = *keyboard.typing.keys;
    const std::size_t count = linux_backend::decodeUnits(units).size();
    const std::size_t first = keyboard.typing.nextCharacter;
    const std::size_t last = first + count;
    if (last > keys.characterEnds.size())
        return false;
    keyboard.typing.nextCharacter = last;
    std::size_t begin = first == 0 ? 0 : keys.characterEnds[first - 1];
    for (std::size_t character = first; character < last; ++character) {
        const std::size_t end = keys.characterEnds[character];
        // Qt 5 inserts what a dead key composed as soon as the base key comes, ahead of keys
        // still queued in its event loop: the keys before a dead key are handled first.
        if (isComposed(keys.actions, begin, end)) {
            if (!settleKeys())
                return false;
            // Idle is not enough alone: mutter hands keys on to the client at its next frame,
            // so the measured pause follows the wait.
            linux_backend::awaitClientsIdle();
            sleepMicroseconds(COMPOSED_CHARACTER_PAUSE_US);
        }
        // The keys of the character before a composed one are what the client must have run for.
        if (character + 1 < last && isComposed(keys.actions, end, keys.characterEnds[character + 1]))
            linux_backend::markClientRuns();
        if (!sendActions(keys.actions, begin, end))
            return false;
        begin = end;
    }
    if (++keyboard.typing.piecesSinceSettled < PIECES_PER_SETTLE && last < keys.characterEnds.size())
        return true;
    keyboard.typing.piecesSinceSettled = 0;
    if (!settleKeys())
        return false;
    // The next piece goes out once the clients have taken this one's keys; after the last,
    // nothing waits.
    if (last == keys.characterEnds.size() || linux_backend::awaitClientIntake())
        return true;
    writeError(linux_backend::CLIENT_STALLED_LINE);
    return false;
}

// The modifier that a modifier key's position stands for (Command is Control here).
CGEventFlags flagOfModifierPosition(KeyCode key)
{
    switch (key) {
    case 56:
    case 60:
        return kCGEventFlagMaskShift;
    case 58:
    case 61:
        return kCGEventFlagMaskAlternate;
    default:
        return kCGEventFlagMaskControl;
    }
}

bool pressModifier(KeyCode key, bool down)
{
    std::optional<Layout> layout = currentLayout();
    std::optional<std::uint16_t> code =
        layout ? linux_backend::modifierKeyFor(layout->keymap, layout->group, flagOfModifierPosition(key)) : std::nullopt;
    if (!code)
        return false;
    if (down == keyHeld(*code))
        return true;
    const std::vector<KeyAction> action{{*code, down}};
    return sendActions(action, 0, 1) && settleKeys();
}

// A chord's key goes down with the modifiers it needs at its key-down event and comes up with
// them at its key-up event; modifiers that a spaced chord already holds stay as they are.
bool pressChordKey(KeyCode key, CGEventFlags flags)
{
    std::optional<Layout> layout = currentLayout();
    if (!layout)
        return false;
    std::optional<std::vector<KeyAction>> plan = linux_backend::planChord(layout->keymap, layout->group, key, flags);
    if (!plan)
        return false;
    std::vector<KeyAction> downs;
    std::vector<KeyAction> ups;
    for (const KeyAction& action : *plan) {
        if (keyHeld(action.code) && action.down)
            continue;
        (action.down && ups.empty() ? downs : ups).push_back(action);
    }
    // At its key-up the chord lets go only of what it pressed itself: the modifiers that a
    // spaced chord pressed as keys of their own stay down for their own key-up events.
    std::vector<KeyAction> keptUps;
    for (const KeyAction& up : ups)
        for (const KeyAction& down : downs)
            if (down.code == up.code)
                keptUps.push_back(up);
    if (!sendActions(downs, 0, downs.size()) || !settleKeys())
        return false;
    keyboard.pendingUps.insert(keyboard.pendingUps.end(), keptUps.begin(), keptUps.end());
    return true;
}

bool releaseChordKey()
{
    std::vector<KeyAction> ups;
    ups.swap(keyboard.pendingUps);
    return sendActions(ups, 0, ups.size()) && settleKeys();
}

bool post(const KeyboardEvent& event)
{
    if (!sessionReady())
        return false;
    if (event.hasText) {
        // A piece of text types at its key-down event; its key-up has nothing left to do.
        return event.keyDown ? typePiece(event.text) : !remoteDesktopBroken();
    }
    if (linux_backend::isModifierPosition(event.key))
        return pressModifier(event.key, event.keyDown);
    return event.keyDown ? pressChordKey(event.key, event.flags) : releaseChordKey();
}

bool offered() { return sessionUsable(); }

// GNOME tells no client which modifiers the user holds.
CGEventFlags heldFlags() { return 0; }

bool lost() { return remoteDesktopBroken() || wayland::compositorBroken(); }

} // namespace

const linux_backend::KeyboardCalls GNOME_KEYBOARD{offered, offered, post, announceText, heldFlags, lost};

} // namespace platform::gnome
