#include "input/chords.h"

#include <algorithm>
#include <vector>

#include "text/output.h"
#include "layout/input_state.h"
#include "platform/applications.h"
#include "platform/keyboard.h"
#include "platform/session.h"
#include "platform/streams.h"

namespace korvane {
namespace {

// Between the key-down and the key-up of a plain chord.
constexpr std::uint32_t KEY_HOLD_US = 8000;
// After a chord of a sequence, so that the target handles it before the next step.
constexpr std::uint32_t CHORD_SETTLE_US = 30000;
// After the Command chord of a paste or copy.
constexpr std::uint32_t COMMAND_CHORD_SETTLE_US = 20000;

// Creates a key event carrying the flags; empty when creation fails.
platform::KeyboardEventRef createFlaggedEvent(KeyCode key, bool keyDown, CGEventFlags flags)
{
    platform::KeyboardEventRef event = platform::createKeyboardEvent(key, keyDown);
    if (event)
        platform::setEventFlags(*event, flags);
    return event;
}

// Posts key-down, a short hold, key-up, both with the whole of flags; 1 when an event cannot be
// created, in which case nothing is posted, or cannot be delivered.
std::int32_t postPlainChord(KeyCode key, CGEventFlags flags)
{
    platform::KeyboardEventRef down = createFlaggedEvent(key, true, flags);
    if (!down)
        return 1;
    platform::KeyboardEventRef up = createFlaggedEvent(key, false, flags);
    if (!up)
        return 1;
    bool delivered = platform::postEvent(*down);
    platform::sleepMicroseconds(KEY_HOLD_US);
    // The key-up goes out even when the key-down was not delivered, so that nothing stays down.
    delivered = platform::postEvent(*up) && delivered;
    return delivered ? 0 : 1;
}

} // namespace

// Posts a chord in the plain or the spaced style, then lets it settle.
std::int32_t postChord(KeyCode key, CGEventFlags flags, bool spaced)
{
    std::int32_t status = spaced ? postSpacedChord(key, flags, REMOTE_KEY_GAP_US) : postPlainChord(key, flags);
    if (status != 0)
        return 1;
    platform::sleepMicroseconds(CHORD_SETTLE_US);
    return 0;
}

// Presses each held modifier as a key of its own around the chord's key, gap apart. Every
// event is created before the first is posted, so a failure posts nothing.
std::int32_t postSpacedChord(KeyCode key, CGEventFlags flags, std::uint32_t gap)
{
    std::vector<ModifierKey> held;
    for (const ModifierKey& modifier : MODIFIER_KEYS)
        if ((flags & modifier.flag) == modifier.flag)
            held.push_back(modifier);

    std::vector<platform::KeyboardEventRef> events;
    CGEventFlags running = 0;
    for (const ModifierKey& modifier : held) {
        running |= modifier.flag;
        events.push_back(createFlaggedEvent(modifier.key, true, running));
        if (!events.back())
            return 1;
    }
    events.push_back(createFlaggedEvent(key, true, running));
    if (!events.back())
        return 1;
    events.push_back(createFlaggedEvent(key, false, running));
    if (!events.back())
        return 1;
    for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier) {
        running &= ~modifier->flag;
        events.push_back(createFlaggedEvent(modifier->key, false, running));
        if (!events.back())
            return 1;
    }

    bool delivered = true;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0)
            platform::sleepMicroseconds(gap);
        delivered = platform::postEvent(*events[i]) && delivered;
    }
    return delivered ? 0 : 1;
}

// A window system that stopped answering or went away is a failure, not a missing permission.
// When the window system says why input cannot be posted, the caller reads why.
bool mayPostEvents() { return platform::isProcessTrusted() && platform::preflightPostEventAccess(); }

std::int32_t notTrustedStatus()
{
    if (std::optional<std::string> refusal = platform::windowSystemRefusal(platform::WindowSystemNeed::postEvents))
        platform::writeError(*refusal);
    else if (platform::isProcessTrusted())
        // Trusted, yet the system drops what it posts: a run that went on would report success
        // for keys that never arrived.
        platform::writeError("the system refuses the helper's events although it is trusted for accessibility; "
                             "nothing was posted\n");
    return platform::keyboardStateLost() ? 1 : 2;
}

// Answers the frontmost application's bundle identifier when it names a remote-desktop client.
std::optional<std::string> remoteClientInFront()
{
    std::optional<platform::RunningApplication> front = platform::frontmostApplication();
    if (!front || !front->bundleIdentifier)
        return std::nullopt;
    const std::string& bundle = *front->bundleIdentifier;
    if (std::find(REMOTE_CLIENT_BUNDLES.begin(), REMOTE_CLIENT_BUNDLES.end(), bundle) == REMOTE_CLIENT_BUNDLES.end())
        return std::nullopt;
    return bundle;
}

// Presses Command with the key, spaced out for a remote-desktop client; ends with the STATE line.
std::int32_t postCommandChord(KeyCode key, bool waitForClipboard)
{
    std::int32_t status = 0;
    if (!mayPostEvents()) {
        status = notTrustedStatus();
    } else {
        if (std::optional<std::string> remote = remoteClientInFront()) {
            printTagged("REMOTE ", *remote);
            // The client forwards the clipboard to the remote side on its own schedule.
            if (waitForClipboard)
                platform::sleepMicroseconds(REMOTE_CLIPBOARD_SETTLE_US);
            status = postSpacedChord(key, platform::kCGEventFlagMaskCommand, REMOTE_KEY_GAP_US);
            platform::sleepMicroseconds(COMMAND_CHORD_SETTLE_US);
        } else {
            status = postPlainChord(key, platform::kCGEventFlagMaskCommand);
            if (status == 0)
                platform::sleepMicroseconds(COMMAND_CHORD_SETTLE_US);
        }
    }
    printInputState();
    return status;
}

} // namespace korvane
