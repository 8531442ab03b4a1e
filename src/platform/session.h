#pragma once
// The window list, the login-session dictionary and secure input.

#include <optional>
#include <string>

#include "platform/value.h"

namespace platform {

// The on-screen windows without desktop elements, front to back: normally an array of
// dictionaries with integer entries under "kCGWindowLayer" and "kCGWindowOwnerPID". Nothing
// when the platform gives nothing.
std::optional<Value> copyWindowList();
// The dictionary of the current login session; "kCGSSessionSecureInputPID", when present,
// names the process that has secure input on.
std::optional<Value> copySessionDictionary();
// True while secure event input is on for any process.
bool isSecureEventInputEnabled();

// What a command needs of the window system, for windowSystemRefusal. heldKeys is the STATE
// line's report of the held modifiers, which says "?" where the window system does not tell.
enum class WindowSystemNeed { postEvents, modifierState, hotKeys, windows, heldKeys };
// Why the window system cannot give what a command needs: one line for standard error, ending
// in its newline. Nothing when it can, or when the other answers of the seam already say all
// there is (a missing permission, no window in front).
std::optional<std::string> windowSystemRefusal(WindowSystemNeed need);

} // namespace platform
