#include "platform/macos/held_keys.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/macos/core_foundation.h"
#include "platform/macos/event_flags.h"
#include "platform/macos/guardian.h"

namespace platform::macos {
namespace {

struct ModifierKey {
    KeyCode key;
    CGEventFlags flag;
};

// The keys whose state is a modifier flag (Caps Lock toggles and is let go like any key).
constexpr std::array MODIFIER_KEYS = std::to_array<ModifierKey>({
    {kVK_Command, kCGEventFlagMaskCommand},
    {kVK_RightCommand, kCGEventFlagMaskCommand},
    {kVK_Shift, kCGEventFlagMaskShift},
    {kVK_RightShift, kCGEventFlagMaskShift},
    {kVK_Option, kCGEventFlagMaskAlternate},
    {kVK_RightOption, kCGEventFlagMaskAlternate},
    {kVK_Control, kCGEventFlagMaskControl},
    {kVK_RightControl, kCGEventFlagMaskControl},
    {kVK_Function, kCGEventFlagMaskSecondaryFn},
});

// The modifier keys that the spaced chords press (command, control, option, shift).
static_assert(kVK_Command == 55 && kVK_Control == 59 && kVK_Option == 58 && kVK_Shift == 56);

// In the order in which they went down; a key is in it once.
std::vector<KeyCode> keysDown;
bool exitHookInstalled = false;

std::optional<CGEventFlags> modifierFlag(KeyCode key)
{
    for (const ModifierKey& modifier : MODIFIER_KEYS)
        if (modifier.key == key)
            return modifier.flag;
    return std::nullopt;
}

void postKeyUp(KeyCode key, CGEventFlags flags)
{
    CFOwned<CGEventRef> event = adoptCF(CGEventCreateKeyboardEvent(nullptr, static_cast<CGKeyCode>(key), false));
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
    auto flagsOf = [](const std::vector<KeyCode>& keys) {
        CGEventFlags flags = 0;
        for (KeyCode key : keys)
            flags |= modifierFlag(key).value_or(0);
        return flags;
    };
    for (auto key = ordinary.rbegin(); key != ordinary.rend(); ++key)
        postKeyUp(*key, flagsOf(modifiers));
    // A modifier-up clears the modifier from the session's state, the user's own included: a
    // modifier that the user holds is left to the user's own key-up, and stays in the flags of
    // the events after it. The hardware state holds the keys of the devices only, none posted.
    const CGEventFlags userHolds =
        static_cast<CGEventFlags>(CGEventSourceFlagsState(::kCGEventSourceStateHIDSystemState));
    std::vector<KeyCode> leftDown;
    while (!modifiers.empty()) {
        KeyCode key = modifiers.back();
        modifiers.pop_back();
        if ((userHolds & modifierFlag(key).value_or(0)) != 0) {
            leftDown.push_back(key);
            continue;
        }
        postKeyUp(key, flagsOf(modifiers) | flagsOf(leftDown));
    }
}

} // namespace platform::macos
