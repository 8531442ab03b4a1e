#pragma once
// What the macOS backend's standard-output writer tells the end-of-input watcher.

namespace platform::macos {

// True while a line is being written to standard output (for instance blocked on a full pipe).
bool standardOutputWriting();

} // namespace platform::macos
