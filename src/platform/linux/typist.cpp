#include "platform/linux/typist.h"

#include <algorithm>
#include <cstdio>
#include <variant>
#include <vector>

#include "platform/linux/client_intake.h"
#include "platform/streams.h"

namespace platform::linux_backend {
namespace {

// Before a dead key's character where the client's intake cannot be seen: a moment, and more
// for each character sent since the last such pause, which Qt may still have queued (measured
// under KWin: 10 ms alone let a composed character of a 1,000-character text overtake five
// before it).
constexpr std::uint32_t COMPOSED_PAUSE_US = 10000;
constexpr std::uint32_t COMPOSED_PAUSE_PER_CHARACTER_US = 1000;
constexpr std::uint32_t COMPOSED_PAUSE_MOST_US = 200000;

struct Text {
    // The keys of the text begun; nothing when it could not be planned.
    std::optional<TextKeys> keys;
    std::size_t typed = 0;
    // The character before which typing last waited for the client.
    std::size_t waitedAt = 0;
};

// A chord's keys still to go up at its key-up event.
struct PendingChord {
    std::uint8_t key = 0;
    std::vector<KeyAction> ups;
};

// A modifier key that a spaced chord holds as a key of its own.
struct HeldModifier {
    ModifierKeys modifier = 0;
    std::uint16_t code = 0;
};

struct Typist {
    Text text;
    std::vector<PendingChord> chords;
    std::vector<HeldModifier> modifiers;
};

Typist typist;

KeyOutcome unavailable(std::string reason = {}) { return {KeyResult::unavailable, std::move(reason)}; }

bool held(std::uint16_t code)
{
    for (const HeldModifier& modifier : typist.modifiers)
        if (modifier.code == code)
            return true;
    for (const PendingChord& chord : typist.chords)
        for (const KeyAction& up : chord.ups)
            if (up.code == code)
                return true;
    return false;
}

// Lets go of every key the typist holds, and of the keys of the batch that failed; on every
// failure, so that nothing stays down when the run ends early.
void letGo(const KeySender& keys, std::span<const KeyAction> failed = {})
{
    std::vector<KeyAction> ups;
    for (const KeyAction& action : failed)
        if (action.down && std::find(ups.begin(), ups.end(), KeyAction{action.code, false}) == ups.end())
            ups.push_back({action.code, false});
    for (const PendingChord& chord : typist.chords)
        ups.insert(ups.end(), chord.ups.begin(), chord.ups.end());
    for (auto modifier = typist.modifiers.rbegin(); modifier != typist.modifiers.rend(); ++modifier)
        ups.push_back({modifier->code, false});
    typist.chords.clear();
    typist.modifiers.clear();
    if (!ups.empty() && keys.send(ups))
        keys.flush();
}

// Sends keys and has the compositor handle them; lets go of everything when that fails.
bool sendAll(const KeySender& keys, std::span<const KeyAction> actions, bool flush = true)
{
    if (actions.empty())
        return true;
    if (keys.send(actions) && (!flush || keys.flush()))
        return true;
    letGo(keys, actions);
    return false;
}

// The text's keys from one action to another, but for keys a spaced chord holds: those stay
// down, neither pressed again nor let go.
bool sendTextKeys(const KeySender& keys, std::size_t from, std::size_t to, bool flush = true)
{
    std::span<const KeyAction> actions(typist.text.keys->actions.data() + from, to - from);
    if (typist.modifiers.empty() && typist.chords.empty())
        return sendAll(keys, actions, flush);
    std::vector<KeyAction> kept;
    for (const KeyAction& action : actions)
        if (!held(action.code))
            kept.push_back(action);
    return sendAll(keys, kept, flush);
}

std::optional<std::string> notReady(const KeySender& keys) { return keys.begin ? keys.begin() : std::nullopt; }

// Waits until the client has handled the keys sent before a dead key's character: Qt 5 hands
// a composed character on as soon as the base key comes, ahead of plain keys still queued in
// its event loop.
void awaitClientBeforeComposed(const KeySender& keys, std::size_t character)
{
    if (awaitClientsIdle()) {
        if (keys.composedPauseUs)
            sleepMicroseconds(keys.composedPauseUs);
    } else {
        const std::uint64_t pause = COMPOSED_PAUSE_US + std::uint64_t{COMPOSED_PAUSE_PER_CHARACTER_US} *
                                                            (character - typist.text.waitedAt);
        sleepMicroseconds(static_cast<std::uint32_t>(std::min<std::uint64_t>(pause, COMPOSED_PAUSE_MOST_US)));
    }
    typist.text.waitedAt = character;
}

} // namespace

KeyOutcome typistBeginText(const KeySender& keys, std::u32string_view text)
{
    typist.text = {};
    if (std::optional<std::string> refusal = notReady(keys))
        return unavailable(*refusal);
    std::optional<CurrentKeymap> keymap = keys.keymap();
    if (!keymap)
        return unavailable(keys.noKeymapLine);
    auto planned = planText(keymap->keymap, keymap->group, text);
    if (auto* missing = std::get_if<UntypableCharacter>(&planned)) {
        char line[256];
        std::snprintf(line, sizeof line, keys.untypableLine, static_cast<unsigned>(missing->character));
        return {KeyResult::untypable, line};
    }
    typist.text.keys = std::move(std::get<TextKeys>(planned));
    beginClientIntake(keys.compositorFd());
    return {};
}

KeyOutcome typistTypeText(const KeySender& keys, std::size_t end)
{
    if (!typist.text.keys)
        return unavailable();
    const TextKeys& plan = *typist.text.keys;
    const std::vector<std::size_t>& ends = plan.characterEnds;
    end = std::min(end, ends.size());
    const std::size_t first = typist.text.typed;
    if (end <= first)
        return {};
    auto actionStart = [&](std::size_t character) { return character == 0 ? 0 : ends[character - 1]; };
    // The keys go out in batches that end at a dead key's character, which waits until the
    // client has run since the batch (under mutter: its last character) went out and is idle.
    std::size_t from = actionStart(first);
    for (std::size_t character = first; character < end; ++character) {
        // A dead key's character first in a piece under KWin: the piece before has been taken
        // and its client has gone to sleep.
        const bool takenAlready = keys.handsKeysOnAtOnce && actionStart(character) == from;
        if (plan.composed[character] && character > 0 && !takenAlready) {
            if (keys.handsKeysOnAtOnce)
                markClientRuns();
            if (!sendTextKeys(keys, from, actionStart(character)))
                return unavailable();
            awaitClientBeforeComposed(keys, character);
            from = actionStart(character);
        }
        if (!keys.handsKeysOnAtOnce && character + 1 < ends.size() && plan.composed[character + 1]) {
            if (!sendTextKeys(keys, from, actionStart(character), false))
                return unavailable();
            markClientRuns();
            from = actionStart(character);
        }
    }
    if (!sendTextKeys(keys, from, ends[end - 1]))
        return unavailable();
    typist.text.typed = end;
    // The next piece goes out once the clients have taken this one's keys; after the last,
    // nothing waits.
    if (end == ends.size() || awaitClientIntake())
        return {};
    letGo(keys);
    return {KeyResult::stalled, CLIENT_STALLED_LINE};
}

KeyOutcome typistChordDown(const KeySender& keys, const Chord& chord)
{
    if (std::optional<std::string> refusal = notReady(keys))
        return unavailable(*refusal);
    std::optional<CurrentKeymap> keymap = keys.keymap();
    if (!keymap)
        return unavailable(keys.noKeymapLine);
    std::optional<std::vector<KeyAction>> planned = planChord(keymap->keymap, keymap->group, chord);
    if (!planned)
        return {KeyResult::noKey, ""};
    // Down to the key's own down now; the key's up and the ups of the modifiers it pressed
    // itself at the key-up event. Keys held already (a spaced chord's modifiers) stay as they are.
    std::vector<KeyAction> downs;
    PendingChord pending{chord.key, {}};
    for (const KeyAction& action : *planned) {
        if (action.down && !held(action.code))
            downs.push_back(action);
        else if (!action.down && std::find(downs.begin(), downs.end(), KeyAction{action.code, true}) != downs.end())
            pending.ups.push_back(action);
    }
    if (!sendAll(keys, downs))
        return unavailable();
    typist.chords.push_back(std::move(pending));
    return {};
}

KeyOutcome typistChordUp(const KeySender& keys, const Chord& chord)
{
    auto pending = std::find_if(typist.chords.begin(), typist.chords.end(),
                                [&](const PendingChord& held) { return held.key == chord.key; });
    if (pending == typist.chords.end())
        return {};
    const std::vector<KeyAction> ups = std::move(pending->ups);
    typist.chords.erase(pending);
    return sendAll(keys, ups) ? KeyOutcome{} : unavailable();
}

KeyOutcome typistModifierKey(const KeySender& keys, ModifierKeys modifier, bool down)
{
    if (std::optional<std::string> refusal = notReady(keys))
        return unavailable(*refusal);
    auto heldModifier = std::find_if(typist.modifiers.begin(), typist.modifiers.end(),
                                     [&](const HeldModifier& held) { return held.modifier == modifier; });
    if (!down) {
        if (heldModifier == typist.modifiers.end())
            return {};
        const KeyAction up{heldModifier->code, false};
        typist.modifiers.erase(heldModifier);
        return sendAll(keys, {&up, 1}) ? KeyOutcome{} : unavailable();
    }
    if (heldModifier != typist.modifiers.end())
        return {};
    std::optional<CurrentKeymap> keymap = keys.keymap();
    if (!keymap)
        return unavailable(keys.noKeymapLine);
    std::optional<std::uint16_t> code = modifierKeyFor(keymap->keymap, keymap->group, modifier);
    if (!code)
        return {KeyResult::noKey, ""};
    const KeyAction press{*code, true};
    if (!sendAll(keys, {&press, 1}))
        return unavailable();
    typist.modifiers.push_back({modifier, *code});
    return {};
}

} // namespace platform::linux_backend
