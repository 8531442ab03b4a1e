#include "platform/macos/event_source.h"

namespace platform::macos {
namespace {

// Made at the first event and kept for the rest of the process: the exit hook and the guardian
// post with it until the very end, so it is never released.
CGEventSourceRef helperSource()
{
    static CGEventSourceRef source = [] {
        CGEventSourceRef created = CGEventSourceCreate(::kCGEventSourceStateCombinedSessionState);
        if (created) {
            // The user's own keys pass while the helper posts: a push-to-talk key let go during
            // a run must reach the session, or it would stay down there.
            CGEventSourceSetLocalEventsFilterDuringSuppressionState(created, kCGEventFilterMaskPermitAllEvents,
                                                                    kCGEventSuppressionStateSuppressionInterval);
            CGEventSourceSetLocalEventsFilterDuringSuppressionState(created, kCGEventFilterMaskPermitAllEvents,
                                                                    kCGEventSuppressionStateRemoteMouseDrag);
        }
        return created;
    }();
    return source;
}

} // namespace

CGEventRef createSourcedKeyboardEvent(KeyCode key, bool keyDown)
{
    CGEventSourceRef source = helperSource();
    if (!source)
        return nullptr;
    return CGEventCreateKeyboardEvent(source, static_cast<CGKeyCode>(key), keyDown);
}

} // namespace platform::macos
