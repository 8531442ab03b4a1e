#include "hotkeys/release_watcher.h"

#include "text/output.h"
#include "keys/accelerators.h"
#include "platform/keyboard.h"
#include "platform/session.h"
#include "platform/streams.h"

namespace korvane {
namespace {

constexpr std::uint32_t POLL_INTERVAL_US = 20'000;
constexpr std::uint64_t WATCH_LIMIT_US = 900'000'000; // 15 minutes

} // namespace

// Watches the accelerator's modifiers and reports the first one let go, within the time limit.
std::int32_t watchRelease(std::string_view accelerator)
{
    // Only the modifiers matter: a held shortcut ends when any of them is let go.
    const CGEventFlags mask = requiredFlags(accelerator);
    if (mask == 0)
        return printTagged("UNSUPPORTED", {}) ? 0 : 1;
    // A READY that no RELEASED can follow would have the caller wait for nothing.
    if (std::optional<std::string> refusal = platform::windowSystemRefusal(platform::WindowSystemNeed::modifierState)) {
        platform::writeError(*refusal);
        return 1;
    }
    // The keys on the keyboard when they hold the whole shortcut: the session's state also holds
    // the keys that processes post, and a synthetic Command down or up (a remote-desktop chord,
    // a guardian letting go) would hide the user's release or fake one. A shortcut held through
    // Screen Sharing, the Accessibility Keyboard or a remapper is in the session's state alone,
    // and read on the keyboard it would be released at once.
    const platform::CGEventSourceStateID watched =
        (mask & ~platform::eventSourceFlagsState(platform::kCGEventSourceStateHIDSystemState)) == 0
            ? platform::kCGEventSourceStateHIDSystemState
            : platform::kCGEventSourceStateCombinedSessionState;
    // Nobody would hear of the release: watching on would only hold the run open.
    if (!printTagged("READY", {}))
        return 1;
    // The monotonic clock, so that setting the wall clock neither ends the watch early nor
    // stretches it.
    const std::uint64_t deadline = platform::monotonicMicroseconds() + WATCH_LIMIT_US;
    for (;;) {
        // The deadline is tested before the keys, so a release after it is never reported.
        if (platform::monotonicMicroseconds() >= deadline)
            return 0;
        if (platform::standardOutputGone())
            return 1;
        const CGEventFlags held = platform::eventSourceFlagsState(watched);
        // Without the window system the state read says nothing; a release would be a guess.
        if (platform::keyboardStateLost())
            return 1;
        if ((mask & ~held) != 0)
            return printTagged("RELEASED", {}) ? 0 : 1;
        platform::sleepMicroseconds(POLL_INTERVAL_US);
    }
}

} // namespace korvane
