#pragma once
// What the standard-output writer tells the end-of-input watcher of --hotkeys.

namespace platform::posix {

// True while a line is being written to standard output (for instance blocked on a full pipe).
bool standardOutputWriting();

} // namespace platform::posix
