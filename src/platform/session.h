#pragma once
// The window list, the login-session dictionary and secure input.

#include <optional>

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

} // namespace platform
