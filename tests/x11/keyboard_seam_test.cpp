// The keyboard services of the X backend, called in-process: what the commands cannot show.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

using platform::CGEventFlags;

// Builds one key event, gives it exactly these flags and posts it. A failed ASSERT_TRUE returns
// only from this helper, so the calling test still runs on to its own checks.
void post(platform::KeyCode key, bool down, CGEventFlags flags)
{
    platform::KeyboardEventRef event = platform::createKeyboardEvent(key, down);
    ASSERT_TRUE(event);
    platform::setEventFlags(*event, flags);
    platform::postEvent(*event);
}

// Sends the units as a key-down and key-up pair on key code 0, with the same string on both
// events. Pointer and length travel together, so the view needs no terminator and may end in the
// middle of a surrogate pair.
void postText(std::u16string_view units)
{
    for (bool down : {true, false}) {
        platform::KeyboardEventRef event = platform::createKeyboardEvent(0, down);
        ASSERT_TRUE(event);
        platform::setEventUnicodeString(*event, {units.data(), units.size()});
        platform::postEvent(*event);
    }
}

using KeyboardSeam = XTest;

TEST_F(KeyboardSeam, HeldModifiersReadAsFlags)
{
    struct Case {
        unsigned key;
        CGEventFlags flags;
    };
    // The left Control key must read as Command and Control together, since both key codes go out
    // on that one key.
    const Case cases[] = {
        {KEY_CONTROL_L, platform::kCGEventFlagMaskCommand | platform::kCGEventFlagMaskControl},
        {KEY_SHIFT_L, platform::kCGEventFlagMaskShift},
        {KEY_ALT_L, platform::kCGEventFlagMaskAlternate},
    };
    EXPECT_EQ(platform::eventSourceFlagsState(platform::kCGEventSourceStateCombinedSessionState), 0u);
    for (const Case& c : cases) {
        holdKey(c.key);
        for (auto state : {platform::kCGEventSourceStateCombinedSessionState, platform::kCGEventSourceStateHIDSystemState})
            EXPECT_EQ(platform::eventSourceFlagsState(state), c.flags) << c.key;
        // The flags are compared for equality, so a key still held here would add its flag to the
        // next case.
        letGoKey(c.key);
    }
    tapKey(KEY_CAPS_LOCK);
    EXPECT_EQ(platform::eventSourceFlagsState(0), platform::kCGEventFlagMaskAlphaShift);
    // Caps Lock stays on after a tap, so a second tap is needed to switch the lock off again.
    tapKey(KEY_CAPS_LOCK);
}

TEST_F(KeyboardSeam, ACharacterCutBetweenTwoEventsArrivesWhole)
{
    Recorder recorder = startRecorder();
    std::u16string text = u"fifteen letters😀!";
    // The 15 letters and space fill units 0 to 14, the emoji takes 15 and 16, and "!" is unit 17.
    ASSERT_EQ(text.size(), 18u);
    postText(std::u16string_view(text).substr(0, 16)); // ends in the first half of the pair
    postText(std::u16string_view(text).substr(16));
    EXPECT_EQ(typedText(readKeys(recorder)), "fifteen letters😀!");
    stopChild(recorder.child);
}

TEST_F(KeyboardSeam, CommandAndControlKeysShareOneKeyInASpacedChord)
{
    // Command (55) and Control (59) are both the left Control key: it goes down once and up
    // only with the last of the two.
    Recorder recorder = startRecorder();
    constexpr CGEventFlags command = platform::kCGEventFlagMaskCommand;
    constexpr CGEventFlags control = platform::kCGEventFlagMaskControl;
    post(55, true, command);
    post(59, true, command | control);
    post(40, true, command | control);
    post(40, false, command | control);
    // Control goes up first while Command stays down, so the shared key must not be released yet.
    // Mask 0x4 in the snapshot below is the X Control modifier.
    post(59, false, command);
    EXPECT_NE(keyboardSnapshot().mods & 0x4, 0u) << "Command is still down";
    post(55, false, 0);
    std::vector<KeyRecord> keys = readKeys(recorder);
    EXPECT_EQ(keyTrace(keys), (std::vector<std::string>{"+Control_L", "+k", "-k", "-Control_L"}));
    stopChild(recorder.child);
}

} // namespace
} // namespace korvane_x11_test
