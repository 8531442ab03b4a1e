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
// The characters sent between the last wait on the clients and a dead key's character: Qt 5
// under KWin sometimes slept with keys still queued when a whole batch went ahead of it, and the
// composed character then overtook them (2 of 8 runs of 1,000 characters).
constexpr std::size_t CHARACTERS_AHEAD_OF_COMPOSED = 2;

struct Text {
    // The keys of the text begun; nothing when it could not be planned.
    std::optional<TextKeys> keys;
    std::size_t typed = 0;
    // The character before which typing last waited for the client.
    std::size_t waitedAt = 0;
    // Characters sent since the clients were last waited on.
    std::size_t sinceIntake = 0;
    // The batch ended with the last piece: the clients are waited on before the next key.
    bool waitDue = false;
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

// True when a character from first, count of them, is typed with a dead key.
bool composedWithin(const TextKeys& plan, std::size_t first, std::size_t count)
{
    for (std::size_t character = first; character < std::min(plan.composed.size(), first + count); ++character)
        if (plan.composed[character])
            return true;
    return false;
}

// True when the waits between batches go by the keys reaching the clients late
// (awaitLateClientIntake): under a compositor that hands keys on after it has answered for
// them (mutter), in a text without a dead key's character. With a dead key's character the
// batches stay at the fewest characters and the wait as it was: with the later wait, Qt 5
// beside two busy loops showed a composed character up to 20 characters early in 4 of 80 runs
// of the dead-key texts, and in none of 100 with this one.
bool waitsForLateKeys(const KeySender& keys, const TextKeys& plan)
{
    return !keys.handsKeysOnAtOnce && std::find(plan.composed.begin(), plan.composed.end(), true) == plan.composed.end();
}

// Characters per batch, as the waits on the clients size them.
std::size_t charactersPerBatch(const KeySender& keys, const TextKeys& plan)
{
    return keys.handsKeysOnAtOnce || waitsForLateKeys(keys, plan) ? charactersPerIntake() : FEWEST_CHARACTERS_PER_INTAKE;
}

// Waits until the clients have taken the batch sent since the last wait.
bool awaitBatch(const KeySender& keys, const TextKeys& plan)
{
    return waitsForLateKeys(keys, plan) ? awaitLateClientIntake(typist.text.sinceIntake)
                                        : awaitClientIntake(typist.text.sinceIntake);
}

// Under a compositor that hands keys on at once, notes how often the clients have run before
// the keys ahead of a dead key's character go out, when one comes soon after next.
void markRunsAhead(const KeySender& keys, const TextKeys& plan, std::size_t next)
{
    if (keys.handsKeysOnAtOnce && composedWithin(plan, next, CHARACTERS_AHEAD_OF_COMPOSED + 1))
        markClientRuns();
}

// Waits until the compositor has handled everything sent; lets go of everything when that fails.
bool flushAll(const KeySender& keys)
{
    if (keys.flush())
        return true;
    letGo(keys);
    return false;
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
    markRunsAhead(keys, *typist.text.keys, 1);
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
    if (typist.text.waitDue) {
        typist.text.waitDue = false;
        if (!flushAll(keys))
            return unavailable(keys.sendFailedLine);
        if (!awaitBatch(keys, plan)) {
            letGo(keys);
            return {KeyResult::stalled, CLIENT_STALLED_LINE};
        }
        typist.text.sinceIntake = 0;
        markRunsAhead(keys, plan, first);
    }
    // The keys go out in batches that end at a character's end: at a dead key's character, which
    // waits until the client has run since the batch (under mutter: its last character) went out
    // and is idle, and every charactersPerBatch() characters, which wait until the clients have
    // taken them. A wait never comes between a key's down and its up, or the client's own key
    // repeat would start.
    std::size_t from = actionStart(first);
    for (std::size_t character = first; character < end; ++character) {
        if (plan.composed[character] && character > 0) {
            // The keys before it may have gone out with the piece before, unanswered.
            if (!sendTextKeys(keys, from, actionStart(character), false) || !flushAll(keys))
                return unavailable(keys.sendFailedLine);
            awaitClientBeforeComposed(keys, character);
            from = actionStart(character);
            typist.text.sinceIntake = 0;
            markRunsAhead(keys, plan, character + 1);
        }
        if (!keys.handsKeysOnAtOnce && character + 1 < ends.size() && plan.composed[character + 1]) {
            if (!sendTextKeys(keys, from, actionStart(character), false))
                return unavailable(keys.sendFailedLine);
            markClientRuns();
            from = actionStart(character);
        }
        // After the text's last character nothing waits: no key follows it. Ahead of a dead
        // key's character the clients are waited on a few characters before it, and not again
        // until its own wait, so that little is queued in the client when that wait looks
        // whether the client has handled everything, and the keys it waits for are never none.
        ++typist.text.sinceIntake;
        if (character + 1 == ends.size() || composedWithin(plan, character + 1, CHARACTERS_AHEAD_OF_COMPOSED))
            continue;
        if (typist.text.sinceIntake < charactersPerBatch(keys, plan) &&
            !composedWithin(plan, character + 1 + CHARACTERS_AHEAD_OF_COMPOSED, 1))
            continue;
        // A batch that ends with the piece is waited on after the pause between pieces, in
        // which the compositor and the clients handle it.
        if (character + 1 == end) {
            typist.text.waitDue = true;
            continue;
        }
        if (!sendTextKeys(keys, from, ends[character]))
            return unavailable(keys.sendFailedLine);
        from = ends[character];
        if (!awaitBatch(keys, plan)) {
            letGo(keys);
            return {KeyResult::stalled, CLIENT_STALLED_LINE};
        }
        typist.text.sinceIntake = 0;
        markRunsAhead(keys, plan, character + 1);
    }
    // The rest of the piece goes out at once; the compositor is waited on at the text's end only.
    if (!sendTextKeys(keys, from, ends[end - 1], end == ends.size()))
        return unavailable(keys.sendFailedLine);
    typist.text.typed = end;
    return {};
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
        return unavailable(keys.sendFailedLine);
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
    return sendAll(keys, ups) ? KeyOutcome{} : unavailable(keys.sendFailedLine);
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
        return sendAll(keys, {&up, 1}) ? KeyOutcome{} : unavailable(keys.sendFailedLine);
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
        return unavailable(keys.sendFailedLine);
    typist.modifiers.push_back({modifier, *code});
    return {};
}

} // namespace platform::linux_backend
