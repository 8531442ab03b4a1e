#include "platform/macos/event_flags.h"

#include <Carbon/Carbon.h>
#include <IOKit/hidsystem/IOLLEvent.h>

#include <algorithm>
#include <array>

namespace platform::macos {
namespace {

// The keys whose events carry the Fn bit by themselves: AppKit's function keys, the F keys and
// the navigation keys (Help, Forward Delete, Home, End, Page Up, Page Down, the arrows). On any
// other key the bit says that Fn is held, and is a modifier like the others.
constexpr std::array FUNCTION_KEYS = std::to_array<KeyCode>({
    kVK_F1, kVK_F2, kVK_F3, kVK_F4, kVK_F5, kVK_F6, kVK_F7, kVK_F8, kVK_F9, kVK_F10,
    kVK_F11, kVK_F12, kVK_F13, kVK_F14, kVK_F15, kVK_F16, kVK_F17, kVK_F18, kVK_F19, kVK_F20,
    kVK_Help, kVK_ForwardDelete, kVK_Home, kVK_End, kVK_PageUp, kVK_PageDown,
    kVK_LeftArrow, kVK_RightArrow, kVK_DownArrow, kVK_UpArrow,
});

bool carriesFn(KeyCode key) { return std::find(FUNCTION_KEYS.begin(), FUNCTION_KEYS.end(), key) != FUNCTION_KEYS.end(); }

} // namespace

void setModifierFlags(CGEventRef event, KeyCode key, ::CGEventFlags modifiers)
{
    ::CGEventFlags replaced = MODIFIER_BITS;
    if (!carriesFn(key))
        replaced |= ::kCGEventFlagMaskSecondaryFn;
    ::CGEventFlags kept = CGEventGetFlags(event) & ~replaced;
    CGEventSetFlags(event, kept | modifiers);
}

} // namespace platform::macos
