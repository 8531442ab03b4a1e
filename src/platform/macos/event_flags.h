#pragma once
// The modifier flags of a key event. Backend-private.

#include <ApplicationServices/ApplicationServices.h>

#include "platform/keyboard.h"

namespace platform::macos {

// Gives the event exactly these modifiers (Shift, Control, Option, Command, Caps Lock and Fn,
// with their left and right bits) and keeps every other bit it carries: the numeric-pad bit of
// the arrow and keypad keys, the Fn bit of the function and navigation keys (which carry it
// whatever is held), the Help bit. CGEventSetFlags replaces every bit, and an application reads
// Command+Left without them as another key.
void setModifierFlags(CGEventRef event, KeyCode key, ::CGEventFlags modifiers);

} // namespace platform::macos
