#pragma once
// The modifier keys held, as event flags: on the keyboard itself, or as the input system sees
// them (synthetic keys included).

#include "platform/keyboard.h"

namespace platform::windows {

// The modifiers down on the keyboard: a low-level keyboard hook on a thread of its own that
// skips injected events (LLKHF_INJECTED), so that a synthetic key going up or down (a paste of
// another run, a guardian letting go) neither fakes nor hides a release. The first call answers
// GetAsyncKeyState's state (one read needs no hook); the second starts the hook, seeded anew.
CGEventFlags physicalModifierFlags();
// The modifiers down as GetAsyncKeyState reports them, synthetic keys included; Caps Lock when
// it is on.
CGEventFlags asyncModifierFlags();

} // namespace platform::windows
