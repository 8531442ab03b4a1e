#include "platform/macos/held_keys.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>
#include <IOKit/hidsystem/IOLLEvent.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/macos/core_foundation.h"
#include "platform/macos/event_flags.h"
#include "platform/macos/event_source.h"
#include "platform/macos/guardian.h"

namespace platform::macos {
namespace {

struct ModifierKey {
    KeyCode key;
    CGEventFlags flag;
    // The device-dependent bit of this side's key, and of the other side's; 0 for Fn, which
    // has one key.
    CGEventFlags sideFlag;
    CGEventFlags otherSideFlag;
};

// The keys whose state is a modifier flag (Caps Lock toggles and is let go like any key).
constexpr std::array MODIFIER_KEYS = std::to_array<ModifierKey>({
    {kVK_Command, kCGEventFlagMaskCommand, NX_DEVICELCMDKEYMASK, NX_DEVICERCMDKEYMASK},
    {kVK_RightCommand, kCGEventFlagMaskCommand, NX_DEVICERCMDKEYMASK, NX_DEVICELCMDKEYMASK},
    {kVK_Shift, kCGEventFlagMaskShift, NX_DEVICELSHIFTKEYMASK, NX_DEVICERSHIFTKEYMASK},
    {kVK_RightShift, kCGEventFlagMaskShift, NX_DEVICERSHIFTKEYMASK, NX_DEVICELSHIFTKEYMASK},
    {kVK_Option, kCGEventFlagMaskAlternate, NX_DEVICELALTKEYMASK, NX_DEVICERALTKEYMASK},
    {kVK_RightOption, kCGEventFlagMaskAlternate, NX_DEVICERALTKEYMASK, NX_DEVICELALTKEYMASK},
    {kVK_Control, kCGEventFlagMaskControl, NX_DEVICELCTLKEYMASK, NX_DEVICERCTLKEYMASK},
    {kVK_RightControl, kCGEventFlagMaskControl, NX_DEVICERCTLKEYMASK, NX_DEVICELCTLKEYMASK},
    {kVK_Function, kCGEventFlagMaskSecondaryFn, 0, 0},
});

// The modifier keys that the spaced chords press (command, control, option, shift).
static_assert(kVK_Command == 55 && kVK_Control == 59 && kVK_Option == 58 && kVK_Shift == 56);

// In the order in which they went down; a key is in it once.
std::vector<KeyCode> keysDown;
bool exitHookInstalled = false;

const ModifierKey* modifierKey(KeyCode key)
{
    for (const ModifierKey& modifier : MODIFIER_KEYS)
        if (modifier.key == key)
            return &modifier;
    return nullptr;
}

std::optional<CGEventFlags> modifierFlag(KeyCode key)
{
    if (const ModifierKey* modifier = modifierKey(key))
        return modifier->flag;
    return std::nullopt;
}

// True when the hardware state shows this very key down. Left and right share one
// device-independent bit: with only the left Command on the keyboard, the helper's right
// Command is still the helper's to let go. A state that carries the bit without either side's
// (a source that sets no device-dependent bits) cannot tell the sides apart, and counts as both.
bool userHoldsKey(const ModifierKey& modifier, CGEventFlags userHolds)
{
    if ((userHolds & modifier.flag) == 0)
        return false;
    if (modifier.sideFlag == 0)
        return true;
    if ((userHolds & (modifier.sideFlag | modifier.otherSideFlag)) == 0)
        return true;
    return (userHolds & modifier.sideFlag) != 0;
}

void postKeyUp(KeyCode key, CGEventFlags flags)
{
    CFOwned<CGEventRef> event = adoptCF(createSourcedKeyboardEvent(key, false));
    // Letting go matters more than whose state the key-up shows in.
    if (!event)
        event = adoptCF(CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(key), false));
    if (!event)
        return;
    setModifierFlags(event.get(), key, static_cast<::CGEventFlags>(flags));
    CGEventPost(kCGSessionEventTap, event.get());
}

// Lets go of whatever a run left down (one that ended early between a key's down and its up),
// and tells the guardian, which then has nothing left to do.
void releaseKeysDown()
{
    std::vector<KeyCode> down = std::move(keysDown);
    keysDown.clear();
    postReleases(down);
    for (KeyCode key : down)
        guardKeyUp(key);
}

} // namespace

void noteKeyDown(KeyCode key)
{
    if (!exitHookInstalled) {
        std::atexit(releaseKeysDown);
        exitHookInstalled = true;
    }
    // The guardian hears of the key before the session does, so that no moment exists in which
    // the key is down and nobody would let go of it.
    guardKeyDown(key);
    if (std::find(keysDown.begin(), keysDown.end(), key) == keysDown.end())
        keysDown.push_back(key);
}

void noteKeyUp(KeyCode key)
{
    auto found = std::find(keysDown.begin(), keysDown.end(), key);
    if (found == keysDown.end())
        return;
    keysDown.erase(found);
    guardKeyUp(key);
}

void postReleases(std::span<const KeyCode> downInPressOrder)
{
    std::vector<KeyCode> modifiers;
    std::vector<KeyCode> ordinary;
    for (KeyCode key : downInPressOrder)
        (modifierFlag(key) ? modifiers : ordinary).push_back(key);
    // The hardware state holds the keys of the devices only, none that the helper posted (its
    // events come from a source of the combined session state).
    const CGEventFlags userHolds =
        static_cast<CGEventFlags>(CGEventSourceFlagsState(::kCGEventSourceStateHIDSystemState));
    // The modifiers that the user holds stay in every event, with their sides' bits, as in the
    // user's own events: a key-up without them reads as the user having let go.
    const CGEventFlags userModifiers = userHolds & HELD_MODIFIER_BITS;
    auto flagsOf = [&](const std::vector<KeyCode>& keys) {
        CGEventFlags flags = userModifiers;
        for (KeyCode key : keys)
            flags |= modifierFlag(key).value_or(0);
        return flags;
    };
    for (auto key = ordinary.rbegin(); key != ordinary.rend(); ++key)
        postKeyUp(*key, flagsOf(modifiers));
    // A modifier-up clears the modifier from the session's state, the user's own included: a
    // modifier key that the user holds is left to the user's own key-up, and stays in the flags
    // of the events after it.
    std::vector<KeyCode> leftDown;
    while (!modifiers.empty()) {
        KeyCode key = modifiers.back();
        modifiers.pop_back();
        if (userHoldsKey(*modifierKey(key), userHolds)) {
            leftDown.push_back(key);
            continue;
        }
        postKeyUp(key, flagsOf(modifiers) | flagsOf(leftDown));
    }
}

} // namespace platform::macos
