#include "platform/macos/run_loop.h"

#include <CoreFoundation/CoreFoundation.h>
#include <pthread.h>

namespace platform::macos {
namespace {

// Upper bound on the sources handled per call, so that a source that keeps firing cannot hold
// the query up.
constexpr int PENDING_SOURCES_LIMIT = 64;

} // namespace

void handlePendingMainRunLoopSources()
{
    if (::pthread_main_np() == 0)
        return;
    for (int handled = 0; handled < PENDING_SOURCES_LIMIT; ++handled) {
        // Seconds 0: one pass that does not block; it reports whether it handled a source.
        if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true) != kCFRunLoopRunHandledSource)
            return;
    }
}

} // namespace platform::macos
