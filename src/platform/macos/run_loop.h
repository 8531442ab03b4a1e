#pragma once
// News that reaches the process through the main run loop. Backend-private.

namespace platform::macos {

// Lets the main run loop handle the sources already pending, without waiting for new ones;
// does nothing off the main thread. AppKit learns that another application came to the front,
// and the input-source services that the user chose another layout, only when the main run loop
// turns, and outside "--hotkeys" nothing else turns it: without this every answer in a run
// would stay the one of its first query, even after the helper's own Command+Tab or
// Control+Space.
void handlePendingMainRunLoopSources();

} // namespace platform::macos
