#pragma once
// The modifier flags of a key event. Backend-private.

#include <ApplicationServices/ApplicationServices.h>
#include <IOKit/hidsystem/IOLLEvent.h>

#include "platform/keyboard.h"

namespace platform::macos {

// The bits of the modifier keys: the device-independent ones, and the device-dependent ones
// that tell the left key from the right.
inline constexpr ::CGEventFlags MODIFIER_BITS =
    ::kCGEventFlagMaskAlphaShift | ::kCGEventFlagMaskShift | ::kCGEventFlagMaskControl |
    ::kCGEventFlagMaskAlternate | ::kCGEventFlagMaskCommand | NX_DEVICELCTLKEYMASK | NX_DEVICERCTLKEYMASK |
    NX_DEVICELSHIFTKEYMASK | NX_DEVICERSHIFTKEYMASK | NX_DEVICELCMDKEYMASK | NX_DEVICERCMDKEYMASK |
    NX_DEVICELALTKEYMASK | NX_DEVICERALTKEYMASK | NX_DEVICE_ALPHASHIFT_STATELESS_MASK;
static_assert((MODIFIER_BITS & (::kCGEventFlagMaskNumericPad | ::kCGEventFlagMaskHelp |
                                ::kCGEventFlagMaskSecondaryFn | ::kCGEventFlagMaskNonCoalesced)) == 0);
// What a held modifier sets in an event of a key that does not carry Fn by itself: the bits
// above and Fn's.
inline constexpr ::CGEventFlags HELD_MODIFIER_BITS = MODIFIER_BITS | ::kCGEventFlagMaskSecondaryFn;

// Gives the event exactly these modifiers (Shift, Control, Option, Command, Caps Lock and Fn,
// with their left and right bits) and keeps every other bit it carries: the numeric-pad bit of
// the arrow and keypad keys, the Fn bit of the function and navigation keys (which carry it
// whatever is held), the Help bit. CGEventSetFlags replaces every bit, and an application reads
// Command+Left without them as another key.
void setModifierFlags(CGEventRef event, KeyCode key, ::CGEventFlags modifiers);

} // namespace platform::macos
