#pragma once
// A small process that outlives this one just long enough to let go of the keys it left down.
// It learns of each key through a socket and lets go of what is still down when told to (by a
// signal handler of the helper) or when the helper's end of the socket closes without a clean
// finish, so that even a killed helper (SIGKILL included) leaves no key down. It only ever lets
// go: it never presses a key. Backend-private.
//
// A process forked on macOS may call no framework before it execs, so the guardian is a fresh
// start of the helper's own executable in an internal mode (GUARDIAN_ARGUMENT) that does
// nothing unless descriptor 3 is its socket and greets it as this build does. Started from the
// helper, it counts as the same application's for the Accessibility permission.

#include "platform/keyboard.h"

namespace platform::macos {

// The argument that starts the executable as a guardian.
inline constexpr const char* GUARDIAN_ARGUMENT = "--korvane-key-guardian";

// Each records a change of state: before a key goes down, after it went up. The first record
// of a key going down starts the guardian, and with it the handlers of the ending signals.
void guardKeyDown(KeyCode key);
void guardKeyUp(KeyCode key);

// The guardian's whole life; the status to end with: 1 at once, having done nothing, without
// its socket and greeting.
int runGuardian();

} // namespace platform::macos
