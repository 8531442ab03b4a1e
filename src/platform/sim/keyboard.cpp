/*
 * Simulates keyboard events and modifier state against the world's virtual clock. An event is
 * created, may be given flags or text, and is then posted, which appends its contents to the
 * timeline. Modifier state is worked out from scripted changes at the current virtual time, so
 * advancing nowUs is enough to make a change take effect.
 */
#include "platform/keyboard.h"

#include "platform/sim/world.h"

namespace platform {

struct KeyboardEvent {
    KeyCode key = 0;
    bool keyDown = false;
    CGEventFlags flags = 0;
    std::optional<std::u16string> unicode;
};

void releaseKeyboardEvent(KeyboardEvent* event)
{
    if (!event)
        return;
    ++sim::world().eventsReleased;
    --sim::world().eventsAlive;
    delete event;
}

bool isProcessTrusted() { return sim::world().trusted; }
bool preflightPostEventAccess() { return sim::world().postAccess; }

KeyboardEventRef createKeyboardEvent(KeyCode key, bool keyDown)
{
    sim::World& world = sim::world();
    // Failed attempts are numbered too: with 2 in failingEventCreations, attempt 2 gives null and
    // attempt 3 succeeds.
    int number = ++world.eventsCreated;
    if (world.failingEventCreations.count(number))
        return nullptr;
    ++world.eventsAlive;
    // As on macOS, a new event carries the modifiers held in the session when it is made, until
    // its flags are set.
    return KeyboardEventRef(
        new KeyboardEvent{key, keyDown, eventSourceFlagsState(kCGEventSourceStateCombinedSessionState), std::nullopt});
}

void setEventFlags(KeyboardEvent& event, CGEventFlags flags) { event.flags = flags; }

void setEventUnicodeString(KeyboardEvent& event, std::span<const char16_t> units)
{
    event.unicode = std::u16string(units.begin(), units.end());
}

// The entry holds copies, so the event can be changed, posted again or released without altering
// what was recorded.
bool postEvent(KeyboardEvent& event)
{
    sim::Entry entry;
    entry.kind = sim::EntryKind::post;
    entry.atUs = sim::world().nowUs;
    entry.key = event.key;
    entry.keyDown = event.keyDown;
    entry.flags = event.flags;
    entry.unicode = event.unicode;
    sim::world().timeline.push_back(std::move(entry));
    return true;
}

void announceUnicodeText(std::u16string_view) {}

namespace {

// The last entry whose time has come wins, so changes must be in ascending time order. With
// changes to A at 100 and to B at 300, time 200 gives A and time 300 already gives B.
CGEventFlags flagsNow(CGEventFlags atStart, const std::vector<std::pair<std::uint64_t, CGEventFlags>>& changes)
{
    CGEventFlags flags = atStart;
    for (const auto& [from, changed] : changes)
        if (from <= sim::world().nowUs)
            flags = changed;
    return flags;
}

} // namespace

CGEventFlags eventSourceFlagsState(CGEventSourceStateID state)
{
    const sim::World& world = sim::world();
    if (state == kCGEventSourceStateHIDSystemState)
        return flagsNow(world.hidFlags, world.hidFlagsFrom);
    return flagsNow(world.combinedFlags, world.combinedFlagsFrom);
}

bool keyboardStateLost()
{
    const sim::World& world = sim::world();
    return world.keyboardLostFromUs && *world.keyboardLostFromUs <= world.nowUs;
}

} // namespace platform
