// Keyboard events under KWin go out as keys of its fake input device, in KWin's own keymap (the
// user's layout, which the helper cannot change): each character as the key and modifiers that
// type it in the group in effect. A text with a character that no key types fails whole,
// before its first key. A chord's keys go down at its key-down event and up at its key-up
// event; the modifier keys of a spaced chord are keys of their own.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/client_intake.h"
#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/fake_input.h"
#include "platform/linux/kde/layout.h"
#include "platform/linux/key_positions.h"
#include "platform/linux/key_strokes.h"
#include "platform/linux/typed_characters.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/streams.h"

namespace platform::kde {
namespace {

using linux_backend::KeyAction;

struct Typing {
    // The keys of the text announced, and where each character's keys end.
    std::optional<linux_backend::TextKeys> keys;
    // Why the announced text cannot be typed; said once, at its first piece.
    std::optional<std::string> refusal;
    std::size_t typed = 0;
    // The character before which typing last paused for Qt.
    std::size_t pausedAt = 0;
};

struct Chords {
    // The keys of a chord still to go up at its key-up event.
    std::vector<KeyPress> pending;
    // The modifier keys that spaced modifier events hold, by the position that pressed them.
    struct Held {
        KeyCode position;
        std::uint16_t code;
    };
    std::vector<Held> modifiers;
};

Typing typing;
// A control character, which no key types.
constexpr char32_t UNTYPED_CHARACTER = 0x01;
Chords chords;

std::vector<KeyPress> presses(std::span<const KeyAction> actions)
{
    std::vector<KeyPress> keys;
    keys.reserve(actions.size());
    for (const KeyAction& action : actions)
        keys.push_back({action.code, action.down});
    return keys;
}

void announce(std::u16string_view units)
{
    typing = {};
    xkb_keymap* keymap = kwinKeymap();
    if (!keymap) {
        typing.refusal = "cannot type: KWin gave no keymap\n";
        return;
    }
    std::u32string text = linux_backend::decodeUnits(units);
    // A carriage return and line feed pair is one line break: its line feed stays in the text,
    // where the pieces count it, as a character that is not typed.
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == U'\n' && text[i - 1] == U'\r')
            text[i] = UNTYPED_CHARACTER;
    linux_backend::beginClientIntake(wayland::compositorFd());
    auto planned = linux_backend::planText(keymap, kwinGroup(), text);
    if (auto* keys = std::get_if<linux_backend::TextKeys>(&planned)) {
        typing.keys = std::move(*keys);
        return;
    }
    const auto& missing = std::get<linux_backend::UntypableCharacter>(planned);
    char message[128];
    std::snprintf(message, sizeof message, "cannot type U+%04X: no key of the keyboard layout types it\n",
                  static_cast<unsigned>(missing.character));
    typing.refusal = message;
}

// Before a character typed with a dead key where the client's intake cannot be seen: a moment,
// and more for each character sent since the last such pause, which Qt may still have queued
// (measured: 10 ms alone let a composed character of a 1,000-character text overtake five
// before it).
constexpr std::uint32_t COMPOSED_CHARACTER_PAUSE_US = 10000;
constexpr std::uint32_t COMPOSED_PAUSE_PER_CHARACTER_US = 1000;
constexpr std::uint32_t COMPOSED_PAUSE_MOST_US = 200000;

// True when the character's keys press more than one key that is no modifier: a dead key and
// its base.
bool composed(std::span<const KeyAction> actions)
{
    xkb_keymap* keymap = kwinKeymap();
    int keys = 0;
    for (const KeyAction& action : actions) {
        if (!action.down)
            continue;
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, action.code + 8, kwinGroup(), 0, &symbols);
        const bool modifier = count == 1 && (xkb_keysym_to_utf32(symbols[0]) == 0) &&
                              ((symbols[0] >= XKB_KEY_Shift_L && symbols[0] <= XKB_KEY_Hyper_R) ||
                               symbols[0] == XKB_KEY_ISO_Level3_Shift || symbols[0] == XKB_KEY_ISO_Level5_Shift);
        if (!modifier)
            ++keys;
    }
    return keys > 1;
}

bool typePiece(std::u16string_view units)
{
    if (typing.refusal) {
        // Said once: the pieces after the first are not tried.
        writeError(*typing.refusal);
        typing.refusal = "";
        return false;
    }
    if (!typing.keys)
        return false;
    const std::vector<std::size_t>& ends = typing.keys->characterEnds;
    const std::size_t count = linux_backend::decodeUnits(units).size();
    if (typing.typed + count > ends.size())
        return false;
    const std::size_t from = typing.typed == 0 ? 0 : ends[typing.typed - 1];
    const std::size_t to = count == 0 ? from : ends[typing.typed + count - 1];
    // Qt 5 gives the application a character composed from a dead key at once, while the plain
    // keys read before it wait in its event queue: the keys before such a character go out
    // first, and it follows a moment later, once Qt has handed them on.
    std::size_t start = from;
    for (std::size_t character = typing.typed; character < typing.typed + count; ++character) {
        const std::size_t begin = character == 0 ? 0 : ends[character - 1];
        if (begin == start ||
            !composed(std::span<const KeyAction>(typing.keys->actions).subspan(begin, ends[character] - begin)))
            continue;
        linux_backend::markClientRuns();
        if (!sendKeys(presses(std::span<const KeyAction>(typing.keys->actions).subspan(start, begin - start))))
            return false;
        // Once the client has handled them; where that cannot be seen, a pause stands in.
        const std::size_t queued = character - typing.pausedAt;
        const std::uint64_t pause = COMPOSED_CHARACTER_PAUSE_US + std::uint64_t{COMPOSED_PAUSE_PER_CHARACTER_US} * queued;
        if (!linux_backend::awaitClientsIdle())
            sleepMicroseconds(static_cast<std::uint32_t>(pause < COMPOSED_PAUSE_MOST_US ? pause : COMPOSED_PAUSE_MOST_US));
        typing.pausedAt = character;
        start = begin;
    }
    typing.typed += count;
    if (!sendKeys(presses(std::span<const KeyAction>(typing.keys->actions).subspan(start, to - start))))
        return false;
    // The next piece goes out once the clients have taken this one's keys; after the last,
    // nothing waits.
    if (typing.typed == ends.size() || linux_backend::awaitClientIntake())
        return true;
    writeError(linux_backend::CLIENT_STALLED_LINE);
    return false;
}

bool heldBySpacedModifier(std::uint16_t code)
{
    for (const Chords::Held& held : chords.modifiers)
        if (held.code == code)
            return true;
    return false;
}

// A modifier key of a spaced chord: down and up as a key of its own. Command and Control are
// the same key; it goes up when neither holds it.
bool postModifier(KeyCode position, bool down)
{
    xkb_keymap* keymap = kwinKeymap();
    std::optional<std::uint16_t> code =
        keymap ? linux_backend::modifierKeyFor(keymap, kwinGroup(), linux_backend::modifierFlagAt(position)) : std::nullopt;
    if (!code)
        return false;
    if (down) {
        const bool already = heldBySpacedModifier(*code);
        chords.modifiers.push_back({position, *code});
        if (already)
            return !wayland::compositorBroken();
        const KeyPress key{*code, true};
        return sendKeys({&key, 1});
    }
    for (auto held = chords.modifiers.begin(); held != chords.modifiers.end(); ++held)
        if (held->position == position) {
            chords.modifiers.erase(held);
            break;
        }
    if (heldBySpacedModifier(*code))
        return !wayland::compositorBroken();
    const KeyPress key{*code, false};
    return sendKeys({&key, 1});
}

// The chord's key with the modifiers of its flags: down to the key's own down now, the rest at
// the key-up event. Modifier keys that spaced events hold already are not pressed again.
bool postChordDown(KeyCode key, CGEventFlags flags)
{
    xkb_keymap* keymap = kwinKeymap();
    if (!keymap)
        return false;
    std::optional<std::vector<KeyAction>> planned = linux_backend::planChord(keymap, kwinGroup(), key, flags);
    if (!planned)
        return false;
    std::vector<KeyPress> keys;
    for (const KeyAction& action : *planned)
        if (!heldBySpacedModifier(action.code))
            keys.push_back({action.code, action.down});
    std::size_t split = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].down)
            split = i + 1;
    chords.pending.assign(keys.begin() + static_cast<std::ptrdiff_t>(split), keys.end());
    keys.resize(split);
    return sendKeys(keys);
}

bool postChordUp()
{
    std::vector<KeyPress> keys = std::move(chords.pending);
    chords.pending.clear();
    if (keys.empty())
        return !wayland::compositorBroken();
    return sendKeys(keys);
}

bool post(const KeyboardEvent& event)
{
    if (event.hasText)
        return event.keyDown ? typePiece(event.text) : !wayland::compositorBroken();
    if (linux_backend::isModifierPosition(event.key))
        return postModifier(event.key, event.keyDown);
    return event.keyDown ? postChordDown(event.key, event.flags) : postChordUp();
}

bool offered() { return fakeInputOffered(); }

// KWin tells a client the modifiers only while it has the focus.
CGEventFlags heldFlags() { return 0; }

} // namespace

const linux_backend::KeyboardCalls KDE_KEYBOARD{offered, offered, post, announce, heldFlags, wayland::compositorBroken};

} // namespace platform::kde
