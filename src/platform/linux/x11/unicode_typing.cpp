#include "platform/linux/x11/unicode_typing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include "platform/linux/x11/xcb_xkb.h"

#include "platform/linux/x11/client_ping.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/guardian.h"
#include "platform/linux/x11/held_keys.h"
#include "platform/linux/x11/spare_keys.h"
#include "platform/linux/x11/spare_record.h"
#include "platform/linux/x11/typing_keymap.h"
#include "platform/linux/x11/x_windows.h"
#include "platform/linux/x11/xkb_modifiers.h"
#include "platform/streams.h"

namespace platform::x11 {
namespace {

// The held modifiers that typing lifts: Shift, Control, Alt (Mod1) and Mod3 to Mod5 (Super,
// AltGr). Caps Lock and Num Lock (Mod2) are locks: they stay, and the levels take them in.
constexpr std::uint8_t LIFTED_MODS = 0xED;

// How long the client that receives the keys may take to answer that it has read them: far
// beyond what a client starved on a loaded machine takes, since keycodes rebound before it has
// read its keys would type other characters in it. Past this, typing fails rather than rebind.
// One that cannot be asked is watched through its process: once it has read everything, it is
// given a wait that grows with the mapping changes it has to catch up with to handle them and
// sleep; one that cannot be watched either gets that wait alone.
constexpr int CLIENT_ANSWER_CAP_MS = 30000;
constexpr std::uint32_t CLIENT_CATCH_UP_PER_CHANGE_US = 25000;
constexpr std::uint32_t CLIENT_CATCH_UP_MAX_US = 2000000;

using Symbols = SpareSymbols;

// The spare keycodes that typing holds: bound by this process or by an earlier run, which
// recorded them. They stay bound when a text ends, and are rebound for other characters only
// once every client that received keys typed with them has read those keys (the readers).
struct Bindings {
    std::vector<std::uint8_t> spares;        // the keycodes to bind, in the order they are taken
    std::map<std::uint8_t, Symbols> bound;   // every keycode held, with its symbols
    std::vector<std::uint8_t> guarded;       // bound by this process and not yet in the record
    std::vector<SpareReader> readers;        // not yet known to have read their keys
    bool recordRead = false;
    bool recordBehind = false;               // the record lacks a change made here
    bool typedOnSpares = false;              // since the last reader was noted
    int changesUnread = 0;                   // mapping changes that the client may not have read yet
    bool exitHookInstalled = false;
};

// One character of the text, with how many characters are typed once it is.
struct Step {
    std::size_t end = 0;
    Target target;
};

struct Typing {
    bool active = false;
    std::vector<Step> steps;
    std::size_t nextStep = 0;
    std::size_t charactersSent = 0;
    // How each character is typed on the layout's keys; nothing for one that needs a spare keycode.
    std::vector<std::pair<Target, std::optional<Stroke>>> strokes;
    // The turn of spare bindings in effect: the strokes of its characters, and the step where the
    // next turn starts.
    std::vector<std::pair<Target, std::optional<Stroke>>> turnStrokes;
    std::size_t turnEnd = 0;
    std::size_t turnsBound = 0;
    ModifierState state;                    // as clients read the keys, the lifted modifiers up
    std::vector<std::uint8_t> liftedKeys;
    std::uint8_t lockedGroup = 0;           // the group locked now
    bool groupGuarded = false;
    std::uint8_t shiftDown = 0;
    std::uint8_t levelThreeDown = 0;
    bool capsUnlocked = false;
    std::optional<std::string> failure;     // why the text could not be typed whole
    linux_backend::KeyResult failureResult = linux_backend::KeyResult::untypable;
    bool failureReported = false;
};

Bindings bindings;
Typing typing;

void sendFakeKey(std::uint8_t type, std::uint8_t keycode)
{
    xcb_test_fake_input(actingConnection(), type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void lockGroup(std::uint8_t group)
{
    xcb_xkb_latch_lock_state(displayConnection(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
}

std::vector<Step> stepsOf(std::u32string_view text)
{
    std::vector<Step> steps;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::optional<Target> target = targetOf(text[i]))
            steps.push_back(Step{i + 1, *target});
    return steps;
}

// Lets go of the modifiers that the user holds and that would change the text, with XTEST as
// the keys' own release; answers the state that the keys will be read in. A key that the server
// does not let go (held on a device of its own) stays in the state, and the levels take it in.
std::optional<ModifierState> liftHeldModifiers()
{
    xcb_connection_t* connection = displayConnection();
    xcb_get_modifier_mapping_cookie_t mappingCookie = xcb_get_modifier_mapping(connection);
    xcb_query_keymap_cookie_t downCookie = xcb_query_keymap(connection);
    std::optional<ModifierState> state = modifierState();
    xcb_get_modifier_mapping_reply_t* mapping = xcb_get_modifier_mapping_reply(connection, mappingCookie, nullptr);
    xcb_query_keymap_reply_t* down = xcb_query_keymap_reply(connection, downCookie, nullptr);
    auto isDown = [](const xcb_query_keymap_reply_t* keys, std::uint8_t key) { return (keys->keys[key / 8] >> (key % 8)) & 1; };
    if (state && mapping && down && (state->baseMods & LIFTED_MODS)) {
        const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(mapping);
        for (int modifier = 0; modifier < 8; ++modifier) {
            if (!((LIFTED_MODS >> modifier) & 1))
                continue;
            for (int i = 0; i < mapping->keycodes_per_modifier; ++i) {
                std::uint8_t key = keys[modifier * mapping->keycodes_per_modifier + i];
                bool listed = std::find(typing.liftedKeys.begin(), typing.liftedKeys.end(), key) != typing.liftedKeys.end();
                if (key != 0 && isDown(down, key) && !holdsKey(key) && !listed) {
                    sendFakeKey(XCB_KEY_RELEASE, key);
                    typing.liftedKeys.push_back(key);
                }
            }
        }
    }
    std::free(mapping);
    std::free(down);
    if (state && state->latchedMods)
        xcb_xkb_latch_lock_state(connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, state->latchedMods, 0, 0);
    if (typing.liftedKeys.empty() && !(state && state->latchedMods))
        return state;
    // Only the keys that did go up are pressed again at the end.
    xcb_query_keymap_cookie_t afterCookie = xcb_query_keymap(connection);
    state = modifierState();
    xcb_query_keymap_reply_t* after = xcb_query_keymap_reply(connection, afterCookie, nullptr);
    if (after)
        std::erase_if(typing.liftedKeys, [&](std::uint8_t key) { return isDown(after, key); });
    std::free(after);
    return state;
}

// How long a client that cannot be asked is given to read the keys: a wait that grows with
// the mapping changes that it has to catch up with.
std::uint64_t blindWaitUs(std::uint32_t changes)
{
    return std::min<std::uint64_t>(CLIENT_CATCH_UP_MAX_US, CLIENT_CATCH_UP_US + std::uint64_t{CLIENT_CATCH_UP_PER_CHANGE_US} * changes);
}

// Stops the typing because a client that must read what it was sent first has not answered;
// false, for the caller to answer.
bool stalled(const char* unread)
{
    typing.failure = std::string("cannot type: the client that receives the keys did not read ") + unread +
                     " within " + std::to_string(CLIENT_ANSWER_CAP_MS / 1000) + " s; no keycode is bound anew under it";
    typing.failureResult = linux_backend::KeyResult::stalled;
    return false;
}

// Waits until the client that receives the keys has read every key and mapping change sent so
// far: its answer to a ping; when it cannot be asked, its process read empty and asleep; when
// that cannot be watched either, a wait that grows with the changes. False when it did not
// answer, or left bytes unread, within the cap.
bool waitForClient()
{
    xcb_flush(displayConnection());
    CatchUp caughtUp = waitForFocusedClient(CLIENT_ANSWER_CAP_MS);
    if (caughtUp == CatchUp::cannotTell)
        caughtUp = awaitFoundClientIdle(CLIENT_ANSWER_CAP_MS, blindWaitUs(static_cast<std::uint32_t>(bindings.changesUnread)));
    if (caughtUp == CatchUp::noAnswer)
        return false;
    if (caughtUp == CatchUp::cannotTell) {
        syncDisplay();
        sleepMicroseconds(static_cast<std::uint32_t>(blindWaitUs(static_cast<std::uint32_t>(bindings.changesUnread))));
    }
    bindings.changesUnread = 0;
    return true;
}

// Gives keycodes these symbols through the core protocol, with one mapping change for each run
// of neighbouring spare keycodes written. Spare keycodes between two written ones are written as
// they are, so that one request covers them all.
void writeSparesByRuns(const std::map<std::uint8_t, Symbols>& changes)
{
    std::map<std::uint8_t, Symbols> contents = bindings.bound;
    for (const auto& [key, symbols] : changes)
        contents[key] = symbols;
    auto isSpare = [](int key) {
        return std::find(bindings.spares.begin(), bindings.spares.end(), key) != bindings.spares.end();
    };
    auto symbolsOf = [&](int key) {
        auto found = contents.find(static_cast<std::uint8_t>(key));
        return found == contents.end() ? Symbols{0, 0} : found->second;
    };
    for (auto it = changes.begin(); it != changes.end();) {
        int first = it->first;
        int last = first;
        // Runs on while the keycodes in between are spare too.
        for (++it; it != changes.end(); ++it) {
            bool spareBetween = true;
            for (int key = last + 1; key < it->first && spareBetween; ++key)
                spareBetween = isSpare(key);
            if (!spareBetween)
                break;
            last = it->first;
        }
        std::vector<xcb_keysym_t> keysyms;
        for (int key = first; key <= last; ++key) {
            Symbols symbols = symbolsOf(key);
            keysyms.push_back(symbols.first);
            keysyms.push_back(symbols.second);
        }
        xcb_change_keyboard_mapping(displayConnection(), static_cast<std::uint8_t>(last - first + 1),
                                    static_cast<xcb_keycode_t>(first), 2, keysyms.data());
        ++bindings.changesUnread;
    }
}

// Gives keycodes these symbols: with one XKB request for them all, or, when the server has no
// XKB or refuses the request, through the core protocol.
void writeSpares(const std::map<std::uint8_t, Symbols>& changes)
{
    if (writeSparesAtOnce(changes))
        ++bindings.changesUnread;
    else
        writeSparesByRuns(changes);
    for (const auto& [key, symbols] : changes)
        bindings.bound[key] = symbols;
    // The keymap read before no longer holds: the next use reads it again.
    forgetLoadedKeymap();
}

// Makes the server send clients the whole keyboard state again, with no key event: a client
// that reads the state anew with a changed mapping (Qt) may drop Caps Lock from it until the
// next state change. A modifier that is not locked is locked and unlocked at once.
void resendKeyboardState()
{
    constexpr std::uint8_t MOD3_MASK = 0x20;
    xcb_connection_t* connection = displayConnection();
    bool locked = typing.state.lockedMods & MOD3_MASK;
    xcb_xkb_latch_lock_state(connection, XCB_XKB_ID_USE_CORE_KBD, MOD3_MASK, locked ? 0 : MOD3_MASK, 0, 0, 0, 0, 0);
    xcb_xkb_latch_lock_state(connection, XCB_XKB_ID_USE_CORE_KBD, MOD3_MASK, locked ? MOD3_MASK : 0, 0, 0, 0, 0, 0);
}

// Waits until the clients that received keys typed on held keycodes have read them: each that
// can be asked is asked, however long ago its typing ended (a starved client may not have read
// keys sent seconds ago); one that cannot be asked is watched through its process, and where
// that cannot be done either, given what is left, from when its typing ended, of the wait that
// its mapping changes earn. False when one did not answer, or left bytes unread, within the cap:
// it and the readers not yet asked stay readers.
bool awaitReaders()
{
    std::vector<SpareReader> readers = std::move(bindings.readers);
    bindings.readers.clear();
    for (auto reader = readers.begin(); reader != readers.end(); ++reader) {
        std::uint64_t now = monotonicMs();
        if (reader->endMs > now)
            continue; // a clock other than this machine's: nothing to count from
        std::optional<ClientQuestion> question = askClientOfFocus(reader->focus);
        CatchUp caughtUp = question ? awaitAnswer(*question, CLIENT_ANSWER_CAP_MS)
                                    : awaitFoundClientIdle(CLIENT_ANSWER_CAP_MS, blindWaitUs(reader->changes));
        if (caughtUp == CatchUp::answered)
            continue;
        if (caughtUp == CatchUp::noAnswer) {
            bindings.readers.assign(reader, readers.end());
            bindings.recordBehind = true;
            return false;
        }
        std::uint64_t elapsedUs = (monotonicMs() - reader->endMs) * 1000;
        std::uint64_t waitUs = blindWaitUs(reader->changes);
        if (elapsedUs < waitUs)
            sleepMicroseconds(static_cast<std::uint32_t>(waitUs - elapsedUs));
    }
    if (!readers.empty())
        bindings.recordBehind = true;
    return true;
}

// Notes the client that received the keys typed on held keycodes since the last note, and
// writes the record: the keycodes held and their readers. Nothing waits here; the guardian
// forgets the keycodes bound here once the server has handled the record (at exit).
void recordBindings()
{
    if (!displayConnection() || displayBroken())
        return;
    if (bindings.typedOnSpares) {
        // The focus now, not that of the client asked last: that one may be an earlier text's
        // reader, asked before a rebinding.
        SpareReader reader{inputFocusWindow().value_or(XCB_NONE), monotonicMs(), static_cast<std::uint32_t>(bindings.changesUnread)};
        // A client that has read its later keys has read its earlier ones.
        for (const SpareReader& earlier : bindings.readers)
            if (earlier.focus == reader.focus)
                reader.changes = std::max(reader.changes, earlier.changes);
        std::erase_if(bindings.readers, [&](const SpareReader& earlier) { return earlier.focus == reader.focus; });
        bindings.readers.push_back(reader);
        bindings.changesUnread = 0;
        bindings.typedOnSpares = false;
        bindings.recordBehind = true;
    }
    if (!bindings.recordBehind)
        return;
    writeSpareRecord(SpareRecord{bindings.readers, bindings.bound});
    bindings.recordBehind = false;
}

// Once the server has the record, the keycodes in it are no longer the guardian's to empty
// (at exit: the hook is installed by the first binding).
void handOverToRecord()
{
    if (bindings.guarded.empty() || !displayConnection() || displayBroken() || !syncDisplay())
        return;
    for (std::uint8_t key : bindings.guarded)
        guardSpareKept(key);
    bindings.guarded.clear();
}

void finishAtExit()
{
    ServerWaitLimit limit;
    finishTyping();
    handOverToRecord();
}

// Asks for the record of an earlier run the first time, to be taken in by checkBindings.
std::optional<xcb_get_property_cookie_t> askRecordOnce()
{
    if (bindings.recordRead || !displayConnection())
        return std::nullopt;
    bindings.recordRead = true;
    return askSpareRecord();
}

// Takes in the record of an earlier run, and keeps of the keycodes held only those that still
// carry their symbols in the keymap read (a new layout replaces them all; another program may
// have taken one). Readers older than any wait are dropped. Without a keymap read, nothing can
// be checked and nothing is dropped.
void checkBindings(std::optional<xcb_get_property_cookie_t> asked, bool keymapRead)
{
    if (asked) {
        SpareRecord record = spareRecordAnswer(*asked);
        bindings.bound.insert(record.keys.begin(), record.keys.end());
        std::uint64_t now = monotonicMs();
        for (const SpareReader& reader : record.readers) {
            if (reader.endMs <= now && now - reader.endMs < SPARE_READER_MEMORY_MS)
                bindings.readers.push_back(reader);
            else
                bindings.recordBehind = true;
        }
    }
    if (!keymapRead)
        return;
    for (auto it = bindings.bound.begin(); it != bindings.bound.end();) {
        if (keyHoldsSpare(it->first, it->second)) {
            ++it;
            continue;
        }
        if (std::erase(bindings.guarded, it->first))
            guardSpareKept(it->first);
        it = bindings.bound.erase(it);
        bindings.recordBehind = true;
    }
}

std::vector<std::uint8_t> heldKeycodes()
{
    std::vector<std::uint8_t> keys;
    for (const auto& [key, symbols] : bindings.bound)
        keys.push_back(key);
    return keys;
}

bool capsLockOn() { return typing.state.lockedMods & LOCK_MASK; }

// What the spare keycodes carry for these characters, on their plain and Shift level. With
// Caps Lock on, a letter goes with its other case, so that the key gets the type that Caps
// Lock acts on as on letters; else any two characters share a keycode.
std::vector<Symbols> spareContents(const std::vector<Target>& targets, bool byCase)
{
    std::vector<Symbols> contents;
    std::uint32_t single = 0;
    for (const Target& target : targets) {
        CasePair pair = byCase ? casePairOf(target) : CasePair{target.keysym, 0};
        if (pair.upper != 0) {
            Symbols symbols{pair.lower, pair.upper};
            if (std::find(contents.begin(), contents.end(), symbols) == contents.end())
                contents.push_back(symbols);
        } else if (single == 0) {
            single = pair.lower;
        } else {
            contents.emplace_back(single, pair.lower);
            single = 0;
        }
    }
    if (single != 0)
        contents.emplace_back(single, 0);
    return contents;
}

// The keycodes that a binding may take, in the order they are taken: the empty ones first, then
// the held ones whose characters none of the needed ones is, then the held ones that carry a
// needed character (taken only when the text needs the room, and rebound once their readers
// have read them). Every held keycode is here: one that carries a character of the text is no
// key of the layout, and a text that needs the room takes it.
std::vector<std::uint8_t> bindableKeycodes(const std::vector<Target>& needed)
{
    std::vector<std::uint8_t> keys = spareKeycodes();
    std::vector<std::uint8_t> serving;
    for (const auto& held : bindings.bound) {
        bool serves = std::any_of(needed.begin(), needed.end(), [&](const Target& target) {
            return target.keysym == held.second.first || target.keysym == held.second.second;
        });
        (serves ? serving : keys).push_back(held.first);
    }
    keys.insert(keys.end(), serving.begin(), serving.end());
    return keys;
}

// A stroke on the held keycodes alone. Exact: only one that types the character as a key of the
// layout would; else also one that a client turns to the character by itself.
std::optional<Stroke> heldStroke(const Target& target, const ModifierState& state, bool exact)
{
    std::vector<std::uint8_t> held = heldKeycodes();
    KeyScope scope{held, true};
    std::optional<Stroke> stroke = findStroke(target, state, scope);
    if (!stroke)
        stroke = findStrokeWithoutCapsLock(target, state, scope);
    if (!stroke && !exact)
        stroke = findStroke(target, state, scope, false);
    return stroke;
}

std::optional<Stroke>* strokeIn(std::vector<std::pair<Target, std::optional<Stroke>>>& strokes, const Target& target)
{
    for (auto& [known, stroke] : strokes)
        if (known == target)
            return &stroke;
    return nullptr;
}

// The key of the layout that types the character; nothing for a character that needs a spare
// keycode.
std::optional<Stroke> layoutStroke(const Target& target)
{
    std::optional<Stroke>* stroke = strokeIn(typing.strokes, target);
    return stroke ? *stroke : std::nullopt;
}

// Gives spare keycodes new symbols: a held keycode is rebound only once the clients that
// received keys typed with it have read them; the guardian learns of every keycode bound here.
// False, with nothing bound, when one of those clients did not answer.
bool writeBinding(const std::map<std::uint8_t, Symbols>& changes)
{
    bool overwrites = std::any_of(changes.begin(), changes.end(), [](const auto& change) { return bindings.bound.contains(change.first); });
    if (overwrites && !awaitReaders())
        return false;
    for (const auto& [key, symbols] : changes)
        if (std::find(bindings.guarded.begin(), bindings.guarded.end(), key) == bindings.guarded.end()) {
            guardSpareBound(key);
            bindings.guarded.push_back(key);
        }
    if (!bindings.exitHookInstalled) {
        std::atexit(finishAtExit);
        bindings.exitHookInstalled = true;
    }
    writeSpares(changes);
    resendKeyboardState();
    bindings.recordBehind = true;
    return true;
}

// Plans the turn of spare bindings that starts at the step: the characters that no key of the
// layout types, from there on, as far as the keycodes hold them at once. A character that a held
// keycode types stays there; the others go to the bindable keycodes in order. Nothing when not
// even the step's own character finds room.
struct TurnPlan {
    std::vector<Target> targets;
    std::map<std::uint8_t, Symbols> changes; // the keycodes to write, with their new symbols
    std::size_t end = 0;                     // the step where the next turn starts
};

std::optional<TurnPlan> planTurn(std::size_t from)
{
    bool byCase = capsLockOn();
    std::vector<Target> needed;
    for (std::size_t i = from; i < typing.steps.size(); ++i) {
        const Target& target = typing.steps[i].target;
        if (!layoutStroke(target) && std::find(needed.begin(), needed.end(), target) == needed.end())
            needed.push_back(target);
    }
    std::vector<std::uint8_t> bindable = bindableKeycodes(needed);
    std::vector<Target> targets;
    std::vector<Target> rest;            // the targets that need a keycode written
    std::vector<std::uint8_t> kept;      // the held keycodes that the turn types on as they are
    std::size_t end = from;
    for (; end < typing.steps.size(); ++end) {
        const Target& target = typing.steps[end].target;
        if (layoutStroke(target) || std::find(targets.begin(), targets.end(), target) != targets.end())
            continue;
        std::optional<Stroke> held = heldStroke(target, typing.state, true);
        bool newlyKept = held && std::find(kept.begin(), kept.end(), held->keycode) == kept.end();
        if (!held)
            rest.push_back(target);
        if (spareContents(rest, byCase).size() + kept.size() + (newlyKept ? 1 : 0) > bindable.size()) {
            if (!held)
                rest.pop_back();
            break;
        }
        if (newlyKept)
            kept.push_back(held->keycode);
        targets.push_back(target);
    }
    if (targets.empty())
        return std::nullopt;
    TurnPlan plan{std::move(targets), {}, end};
    auto next = bindable.begin();
    for (const Symbols& symbols : spareContents(rest, byCase)) {
        while (next != bindable.end() && std::find(kept.begin(), kept.end(), *next) != kept.end())
            ++next;
        if (next == bindable.end())
            return std::nullopt;
        plan.changes[*next++] = symbols;
    }
    return plan;
}

// Binds the turn that starts at the step, reads the keymap that results and finds the strokes
// of the turn's characters; then lets the client read the new mapping before the first key that
// uses it (a client that reads the keyboard state anew with the mapping would otherwise read it
// mid-text). False when the keycodes cannot hold the step's character at all, or, with the
// typing's failure set, when a client that must read its keys first did not answer.
bool bindTurnFrom(std::size_t from)
{
    std::optional<TurnPlan> plan = planTurn(from);
    if (!plan)
        return false;
    std::optional<ClientQuestion> question;
    if (!plan->changes.empty()) {
        // The keys typed in the turns before must be read before their keycodes may change.
        if (typing.turnsBound > 0 && !waitForClient())
            return stalled("the keys typed before");
        // A client that reads the keyboard state anew with a new mapping (Qt) may drop a lock or
        // the group from it until the next change of state: with either in effect, the first key
        // waits until the client has read the mapping. Without them, the state sent again after
        // the binding is all it needs, and the keys follow at once.
        bool locksAtStake = typing.state.lockedMods != 0 || typing.state.lockedGroup != 0;
        // The client is looked up before the binding sets every client asking for the new keymap;
        // the question goes out right behind the binding, and the keymap is read again while the
        // client reads it.
        if (locksAtStake)
            findFocusedClient();
        if (!writeBinding(plan->changes))
            return stalled("the keys typed on the keycodes that this text needs");
        if (locksAtStake)
            question = askFoundClient();
        loadTypingKeymap();
    }
    ++typing.turnsBound;
    typing.turnEnd = plan->end;
    typing.turnStrokes.clear();
    for (const Target& target : plan->targets)
        typing.turnStrokes.emplace_back(target, heldStroke(target, typing.state, false));
    if (question && awaitAnswer(*question, CLIENT_ANSWER_CAP_MS) == CatchUp::noAnswer)
        return stalled("the new keyboard mapping");
    return true;
}

// Makes the level key held in the slot the wanted one (0 for none), letting go of the other.
void holdLevelKey(std::uint8_t& held, std::uint8_t wanted)
{
    if (held == wanted)
        return;
    if (held)
        releaseKey(held);
    if (wanted)
        pressKey(wanted);
    held = wanted;
}

void holdLevels(std::uint8_t shiftKey, std::uint8_t levelThreeKey)
{
    holdLevelKey(typing.shiftDown, shiftKey);
    holdLevelKey(typing.levelThreeDown, levelThreeKey);
}

void switchGroup(std::uint8_t group)
{
    if (group == typing.lockedGroup)
        return;
    holdLevels(0, 0); // the level keys of one group need not be those of another
    if (!typing.groupGuarded) {
        guardGroupLocked(typing.state.lockedGroup);
        typing.groupGuarded = true;
    }
    lockGroup(group);
    typing.lockedGroup = group;
}

// Unlocks Caps Lock for the presses that need it off, or locks it again.
void unlockCapsLock(bool unlock)
{
    if (typing.capsUnlocked == unlock)
        return;
    holdLevels(0, 0);
    xcb_xkb_latch_lock_state(displayConnection(), XCB_XKB_ID_USE_CORE_KBD, LOCK_MASK, unlock ? 0 : LOCK_MASK, 0, 0, 0, 0, 0);
    typing.capsUnlocked = unlock;
}

// The character as an error message names it: its code point, or the key symbol of a key such
// as Return.
std::string characterName(const Target& target)
{
    char name[32];
    if (target.codepoint != 0)
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(target.codepoint));
    else
        std::snprintf(name, sizeof name, "the key symbol 0x%x", static_cast<unsigned>(target.keysym));
    return name;
}

// Presses and releases the key of the step's character, binding the next turn first when the
// character needs it; false when no key can type it.
bool typeStep(std::size_t index)
{
    const Target& target = typing.steps[index].target;
    std::optional<Stroke> stroke = layoutStroke(target);
    if (!stroke) {
        if (index >= typing.turnEnd) {
            holdLevels(0, 0);
            if (!bindTurnFrom(index))
                return false;
        }
        std::optional<Stroke>* inTurn = strokeIn(typing.turnStrokes, target);
        stroke = inTurn ? *inTurn : std::nullopt;
    }
    if (!stroke)
        return false;
    switchGroup(stroke->group.value_or(typing.state.lockedGroup));
    unlockCapsLock(stroke->capsUnlocked);
    holdLevels(stroke->shiftKey, stroke->levelThreeKey);
    pressKey(stroke->keycode);
    releaseKey(stroke->keycode);
    ++typing.charactersSent;
    if (bindings.bound.contains(stroke->keycode))
        bindings.typedOnSpares = true;
    return true;
}

void prepare(std::u32string_view text)
{
    finishTyping();
    typing = Typing{};
    typing.active = true;
    typing.steps = stepsOf(text);
    if (typing.steps.empty() || !hasXTest())
        return;
    startGuardianEarly();
    std::optional<xcb_get_property_cookie_t> record = askRecordOnce();
    std::optional<ModifierState> state = liftHeldModifiers();
    bool keymap = state && loadTypingKeymap();
    checkBindings(record, keymap);
    if (!keymap) {
        typing.failure = "cannot type: the keyboard mapping cannot be read";
        typing.failureResult = linux_backend::KeyResult::unavailable;
        return;
    }
    typing.state = *state;
    typing.state.latchedMods = 0;
    typing.lockedGroup = state->lockedGroup;
    // A key of the layout, with Caps Lock unlocked for the press when that is what it takes,
    // costs the clients less than a mapping change. The held keycodes are no keys of the layout:
    // a text that needs their room rebinds them.
    std::vector<std::uint8_t> held = heldKeycodes();
    KeyScope layout{held, false};
    for (const Step& step : typing.steps) {
        if (strokeIn(typing.strokes, step.target))
            continue;
        std::optional<Stroke> stroke = findStroke(step.target, typing.state, layout);
        if (!stroke)
            stroke = findStrokeWithoutCapsLock(step.target, typing.state, layout);
        typing.strokes.emplace_back(step.target, stroke);
    }
    auto firstSpare = std::find_if(typing.steps.begin(), typing.steps.end(), [](const Step& step) { return !layoutStroke(step.target); });
    if (firstSpare != typing.steps.end())
        bindTurnFrom(static_cast<std::size_t>(firstSpare - typing.steps.begin()));
}

// Types the steps that end within the units; stops at a character that cannot be typed. Every
// character of the text must have gone out as a key press: a path that skipped one fails here.
void typeUpTo(std::size_t end)
{
    while (!typing.failure && typing.nextStep < typing.steps.size() && typing.steps[typing.nextStep].end <= end) {
        if (!typeStep(typing.nextStep)) {
            if (!typing.failure)
                typing.failure = "cannot type " + characterName(typing.steps[typing.nextStep].target) +
                                 ": no key types it and no keycode is free to bind it";
            break;
        }
        ++typing.nextStep;
    }
    if (typing.failure)
        return;
    auto due = std::count_if(typing.steps.begin(), typing.steps.end(), [&](const Step& step) { return step.end <= end; });
    if (typing.charactersSent != static_cast<std::size_t>(due)) {
        typing.failure = "typing went wrong: " + std::to_string(typing.charactersSent) + " of " + std::to_string(due) +
                         " characters were sent";
        typing.failureResult = linux_backend::KeyResult::unavailable;
    }
}

// Ends a typing that failed; says why once.
linux_backend::KeyOutcome failureOutcome()
{
    if (!typing.failure)
        return {};
    finishTyping();
    linux_backend::KeyOutcome outcome{typing.failureResult, typing.failureReported ? "" : *typing.failure + "\n"};
    typing.failureReported = true;
    return outcome;
}

} // namespace

void prepareTyping(std::u32string_view text) { prepare(text); }

linux_backend::KeyOutcome typeUnicodeText(std::size_t end)
{
    if (!hasXTest() || !typing.active)
        return {};
    if (typing.failure)
        return failureOutcome();
    typeUpTo(end);
    if (typing.nextStep == typing.steps.size())
        finishTyping();
    return failureOutcome();
}

void finishTyping()
{
    if (!typing.active)
        return;
    typing.active = false;
    if (!displayConnection() || displayBroken())
        return;
    holdLevels(0, 0);
    unlockCapsLock(false);
    if (typing.lockedGroup != typing.state.lockedGroup)
        lockGroup(typing.state.lockedGroup);
    typing.lockedGroup = typing.state.lockedGroup;
    // The keycodes bound stay for the texts to come.
    recordBindings();
    for (std::uint8_t key : typing.liftedKeys)
        sendFakeKey(XCB_KEY_PRESS, key);
    typing.liftedKeys.clear();
    // The caller's round trip after the piece covers these requests; one is made here only
    // when the guardian must learn that the group is back.
    if (typing.groupGuarded && syncDisplay())
        guardGroupRestored();
    else
        xcb_flush(displayConnection());
    typing.groupGuarded = false;
}

void forgetTypingKeymap()
{
    finishTyping();
    forgetLoadedKeymap();
    typing = Typing{};
}

std::uint8_t pressChordLetter(std::uint32_t letterKeysym, std::uint8_t keycode)
{
    std::optional<xcb_get_property_cookie_t> record = askRecordOnce();
    std::optional<ModifierState> state = modifierState();
    bool keymap = state && loadTypingKeymap();
    checkBindings(record, keymap);
    if (!keymap || groupInEffectHas(letterKeysym, *state, heldKeycodes())) {
        pressKey(keycode);
        return keycode;
    }
    if (std::optional<Stroke> other = plainKeyInOtherGroup(letterKeysym, *state)) {
        guardGroupLocked(state->lockedGroup);
        lockGroup(*other->group);
        pressKey(other->keycode);
        lockGroup(state->lockedGroup);
        if (syncDisplay())
            guardGroupRestored();
        return other->keycode;
    }
    // A held keycode with the letter on its plain level, or a spare keycode bound to the letter
    // and its capital, so that Caps Lock acts on it as on a letter.
    for (const auto& [key, symbols] : bindings.bound)
        if (symbols.first == letterKeysym) {
            pressKey(key);
            return key;
        }
    CasePair pair = casePairOf(Target{letterKeysym, 0});
    std::vector<std::uint8_t> bindable = bindableKeycodes({});
    if (bindable.empty()) {
        pressKey(keycode);
        return keycode;
    }
    // A held keycode is not rebound under a client that has not read its keys: the key at the
    // letter's position then, as when no keycode can be bound.
    if (!writeBinding({{bindable.front(), Symbols{pair.lower, pair.upper}}})) {
        pressKey(keycode);
        return keycode;
    }
    // The client reads the new mapping before the key that uses it.
    syncDisplay();
    waitForFocusedClient(CLIENT_ANSWER_CAP_MS);
    pressKey(bindable.front());
    return bindable.front();
}

void releaseChordLetter(std::uint8_t keycode)
{
    releaseKey(keycode);
    if (bindings.bound.contains(keycode) && !typing.active) {
        bindings.typedOnSpares = true;
        recordBindings();
    }
}

} // namespace platform::x11
