// Typing changes more than keys: spare keycodes get characters bound and a second layout's group
// gets locked, and Shift stays down from one piece of the text to the next while capitals
// follow each other. A helper signalled or killed in the middle gives all of them back.
#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

#include "fault_fixture.h"

namespace korvane_fault_test {
namespace {

constexpr int HELPER_LIMIT_MS = 20000;
constexpr int GUARDIAN_LIMIT_MS = 60000;
constexpr std::uint16_t GROUP_BITS = 0x6000; // the group in a core event's state

enum class Change { spareBound, groupLocked, shiftHeld };

struct TypingCase {
    const char* name;
    Change change;
    int signal;
    bool letGoBeforeDeath;
    bool earlierRunRecorded = false; // a finished run left keycodes bound for the runs to come
};

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

class SignalWhileTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(SignalWhileTyping, GivesEverythingBack)
{
    const TypingCase& c = GetParam();
    const std::string display = sharedDisplay();
    // Symbols that no key of "us" has are typed with spare keycodes; Russian letters with the
    // second layout's group locked.
    ASSERT_TRUE(setLayouts(display, c.change == Change::groupLocked ? "us,ru" : "us"));
    KeyWatcher watcher;
    watchKeys(watcher, display);
    ASSERT_FALSE(xcb_connection_has_error(watcher.connection));
    if (c.earlierRunRecorded) {
        // What the earlier run kept is the killed run's to leave as it found it.
        Helper earlier = startHelper({"--type"}, display, "é ñ");
        Ending ending = finishHelper(earlier, HELPER_LIMIT_MS);
        ASSERT_EQ(ending.status, 0);
        while (nextKeyEvent(watcher, 200)) {
        }
    }
    const std::vector<std::uint32_t> mappingBefore = keyboardMapping(watcher);
    const unsigned groupBefore = lockedGroup(watcher);
    auto holdsShift = [&] {
        std::vector<std::uint8_t> down = keysDown(watcher);
        return std::find(down.begin(), down.end(), KEY_SHIFT_L) != down.end();
    };
    const std::string text = c.change == Change::groupLocked ? repeated("привет мир ", 40)
                             : c.change == Change::shiftHeld ? repeated("ABCDEFGHIJKLMNOP", 25)
                                                             : repeated("∀∂∃∅∇∈∉∋∏∑√∞ ", 30);

    Helper helper = startHelper({"--type"}, display, text);
    bool caught = false;
    while (std::optional<KeyEvent> event = nextKeyEvent(watcher, HELPER_LIMIT_MS)) {
        bool changed = c.change == Change::groupLocked ? (event->state & GROUP_BITS) != 0
                       : c.change == Change::shiftHeld ? event->press && event->keycode != KEY_SHIFT_L
                                                       : event->press && keyboardMapping(watcher) != mappingBefore;
        if (!changed)
            continue;
        if (!suspend(helper))
            break;
        caught = c.change == Change::groupLocked ? lockedGroup(watcher) != groupBefore
                 : c.change == Change::shiftHeld ? holdsShift()
                                                 : keyboardMapping(watcher) != mappingBefore;
        if (caught)
            break;
        kill(helper.pid, SIGCONT);
    }
    ASSERT_TRUE(caught) << "the helper was never stopped with its change in place";
    kill(helper.pid, c.signal);
    kill(helper.pid, SIGCONT);
    Ending ending = finishHelper(helper, HELPER_LIMIT_MS);
    EXPECT_FALSE(ending.hung);
    EXPECT_EQ(ending.signal, c.signal);

    if (c.letGoBeforeDeath) {
        EXPECT_EQ(keyboardMapping(watcher), mappingBefore);
        EXPECT_EQ(lockedGroup(watcher), groupBefore);
        EXPECT_EQ(keysDown(watcher), std::vector<std::uint8_t>{});
    } else {
        EXPECT_TRUE(waitUntil(
            watcher, [&] { return keyboardMapping(watcher) == mappingBefore; }, GUARDIAN_LIMIT_MS));
        EXPECT_TRUE(waitUntil(watcher, [&] { return lockedGroup(watcher) == groupBefore; }, GUARDIAN_LIMIT_MS));
        EXPECT_EQ(waitUntilNoKeyDown(watcher, GUARDIAN_LIMIT_MS), std::vector<std::uint8_t>{});
    }
    EXPECT_TRUE(setLayouts(display, "us"));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SignalWhileTyping,
    ::testing::Values(TypingCase{"SpareBoundThenSIGTERM", Change::spareBound, SIGTERM, true},
                      TypingCase{"SpareBoundThenSIGKILL", Change::spareBound, SIGKILL, false},
                      TypingCase{"SpareBoundBesideKeptOnesThenSIGKILL", Change::spareBound, SIGKILL, false, true},
                      TypingCase{"GroupLockedThenSIGINT", Change::groupLocked, SIGINT, true},
                      TypingCase{"GroupLockedThenSIGKILL", Change::groupLocked, SIGKILL, false},
                      TypingCase{"ShiftHeldThenSIGTERM", Change::shiftHeld, SIGTERM, true},
                      TypingCase{"ShiftHeldThenSIGKILL", Change::shiftHeld, SIGKILL, false}),
    [](const ::testing::TestParamInfo<TypingCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace korvane_fault_test
