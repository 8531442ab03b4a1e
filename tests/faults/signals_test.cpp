// A helper that is signalled or killed while it holds keys leaves none of them down: a signal
// it can catch lets go before the process dies, SIGKILL by its guardian soon after.
#include <algorithm>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "fault_fixture.h"

namespace korvane_fault_test {
namespace {

constexpr int HELPER_LIMIT_MS = 20000;
// How long a guardian may take to let go after its helper was killed, on a busy machine.
constexpr int GUARDIAN_LIMIT_MS = 60000;

enum class LetGo {
    beforeDeath, // the next run, started at once, finds nothing down
    soonAfter,   // the guardian lets go once the helper is gone
};

struct SignalCase {
    const char* name;
    int signal;
    LetGo letGo;
};

std::vector<std::string> tenChords()
{
    std::vector<std::string> arguments{"--send-chord"};
    for (int i = 0; i < 10; ++i)
        arguments.push_back("ctrl+shift+a");
    return arguments;
}

bool holds(const std::vector<std::uint8_t>& keys, std::uint8_t keycode)
{
    return std::find(keys.begin(), keys.end(), keycode) != keys.end();
}

void expectEndedBy(const Ending& ending, int signal)
{
    EXPECT_FALSE(ending.hung);
    EXPECT_EQ(ending.signal, signal) << "exit status " << ending.status;
}

void expectNothingLeft(KeyWatcher& watcher, LetGo letGo, const std::vector<std::uint32_t>& mappingBefore)
{
    if (letGo == LetGo::beforeDeath)
        EXPECT_EQ(keysDown(watcher), std::vector<std::uint8_t>{});
    else
        EXPECT_EQ(waitUntilNoKeyDown(watcher, GUARDIAN_LIMIT_MS), std::vector<std::uint8_t>{});
    EXPECT_EQ(keyboardMapping(watcher), mappingBefore);
}

class SignalWhileKeysDown : public ::testing::TestWithParam<SignalCase> {};

// The helper is stopped while the chord's keys are down on the server, then signalled.
TEST_P(SignalWhileKeysDown, LeavesNoKeyDown)
{
    const SignalCase& c = GetParam();
    KeyWatcher watcher;
    watchKeys(watcher, sharedDisplay());
    ASSERT_FALSE(xcb_connection_has_error(watcher.connection));
    const std::vector<std::uint32_t> mappingBefore = keyboardMapping(watcher);
    ASSERT_EQ(keysDown(watcher), std::vector<std::uint8_t>{});

    // The 8 ms hold of a chord can pass before the stop lands on a busy machine: then the next
    // chord, or the next run, is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Helper helper = startHelper(tenChords(), sharedDisplay());
        bool caught = false;
        while (std::optional<KeyEvent> event = nextKeyEvent(watcher, HELPER_LIMIT_MS)) {
            if (!event->press || event->keycode != KEY_A)
                continue;
            if (!suspend(helper))
                break;
            std::vector<std::uint8_t> down = keysDown(watcher);
            if (holds(down, KEY_A)) {
                EXPECT_TRUE(holds(down, KEY_CONTROL_L) && holds(down, KEY_SHIFT_L));
                caught = true;
                break;
            }
            kill(helper.pid, SIGCONT);
        }
        if (!caught) {
            finishHelper(helper, HELPER_LIMIT_MS);
            ASSERT_EQ(waitUntilNoKeyDown(watcher, GUARDIAN_LIMIT_MS), std::vector<std::uint8_t>{});
            continue;
        }
        kill(helper.pid, c.signal);
        kill(helper.pid, SIGCONT);
        Ending ending = finishHelper(helper, HELPER_LIMIT_MS);
        expectEndedBy(ending, c.signal);
        expectNothingLeft(watcher, c.letGo, mappingBefore);
        return;
    }
    FAIL() << "the helper was never stopped with its keys down";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileKeysDown,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, LetGo::beforeDeath},
                                           SignalCase{"SIGINT", SIGINT, LetGo::beforeDeath},
                                           SignalCase{"SIGHUP", SIGHUP, LetGo::beforeDeath},
                                           SignalCase{"SIGQUIT", SIGQUIT, LetGo::beforeDeath},
                                           SignalCase{"SIGUSR1", SIGUSR1, LetGo::beforeDeath},
                                           SignalCase{"SIGKILL", SIGKILL, LetGo::soonAfter}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) { return std::string(param.param.name); });

struct SequenceCase {
    const char* name;
    int signal;
    LetGo letGo;
    int atKeyEvent; // the signal goes out when the watcher has seen this many key events
};

class SignalDuringSequence : public ::testing::TestWithParam<SequenceCase> {};

// Ten chords are six key events each; the signal lands wherever the helper is by then.
TEST_P(SignalDuringSequence, LeavesNoKeyDown)
{
    const SequenceCase& c = GetParam();
    KeyWatcher watcher;
    watchKeys(watcher, sharedDisplay());
    ASSERT_FALSE(xcb_connection_has_error(watcher.connection));
    const std::vector<std::uint32_t> mappingBefore = keyboardMapping(watcher);

    Helper helper = startHelper(tenChords(), sharedDisplay());
    for (int seen = 0; seen < c.atKeyEvent;)
        if (nextKeyEvent(watcher, HELPER_LIMIT_MS))
            ++seen;
        else
            break;
    kill(helper.pid, c.signal);
    Ending ending = finishHelper(helper, HELPER_LIMIT_MS);
    expectEndedBy(ending, c.signal);
    expectNothingLeft(watcher, c.letGo, mappingBefore);
}

INSTANTIATE_TEST_SUITE_P(Points, SignalDuringSequence,
                         ::testing::Values(SequenceCase{"KillAtFirstKey", SIGKILL, LetGo::soonAfter, 1},
                                           SequenceCase{"KillInSecondChord", SIGKILL, LetGo::soonAfter, 8},
                                           SequenceCase{"KillInFifthChord", SIGKILL, LetGo::soonAfter, 27},
                                           SequenceCase{"KillInLastChord", SIGKILL, LetGo::soonAfter, 57},
                                           SequenceCase{"TermAtSecondKey", SIGTERM, LetGo::beforeDeath, 2},
                                           SequenceCase{"TermInFourthChord", SIGTERM, LetGo::beforeDeath, 21}),
                         [](const ::testing::TestParamInfo<SequenceCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace korvane_fault_test
