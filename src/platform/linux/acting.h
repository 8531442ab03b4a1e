#pragma once
// What this run has done, counted so that what was read of windows can be trusted only until
// it acts; and how long it waits on a window system, whichever it is, for one operation.

#include <cstdint>

namespace platform::linux_backend {

// How many times this process has acted since it started: posted input, paused, read an event
// or changed the keymap. What was read of windows stays true only while this count stands.
std::uint64_t actionCount();
// Counts an action; safe from any thread.
void noteActed();

// The longest that one operation may wait on the X server or the compositor. One that is
// stopped or swamped would otherwise hang the helper forever; past this it is given up.
inline constexpr int SERVER_WAIT_LIMIT_MS = 3000;

} // namespace platform::linux_backend
