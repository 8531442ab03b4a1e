#pragma once
// The event source of the helper's own, from which every key event it posts is made (the
// guardian's too). Backend-private.
//
// An event made with no source comes from "the default source", whose state table the headers
// do not name. This one is made on the combined session state, the table of the sources that
// post within the login session: the helper's keys show there and never in the hardware state
// (kCGEventSourceStateHIDSystemState), which holds the keyboards' alone and so tells the user's
// keys from the helper's.

#include <ApplicationServices/ApplicationServices.h>

#include "platform/keyboard.h"

namespace platform::macos {

// A key-down or key-up event of the key made from the helper's source; null when the source or
// the event cannot be made.
CGEventRef createSourcedKeyboardEvent(KeyCode key, bool keyDown);

} // namespace platform::macos
