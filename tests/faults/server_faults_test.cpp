// An X server that stops answering or dies: every command ends within the wait limit with a
// failure, never a success, and leaves no key down once a stopped server runs again.
#include <csignal>

#include <gtest/gtest.h>

#include "fault_fixture.h"

namespace korvane_fault_test {
namespace {

// The helper's limit on one wait is 3 s; a command may wait a few times on a busy machine
// before it gives up, and still must not come near this.
constexpr int HELPER_LIMIT_MS = 15000;
constexpr int GUARDIAN_LIMIT_MS = 15000;

enum class Fault {
    stoppedBefore, // SIGSTOP before the helper starts
    stoppedDuring, // SIGSTOP once the first key of the command is down
    killedDuring,  // SIGKILL once the first key of the command is down
};

struct ServerCase {
    const char* name;
    Fault fault;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    const char* output; // exact output, or the start of its STATE line when it ends in "STATE "
    const char* err = "";
};

std::string longText() { return std::string(400, 'x'); }

std::vector<std::string> chordsWithPauses()
{
    return {"--send-chord", "ctrl+shift+a", "sleep:300", "ctrl+shift+a", "sleep:300", "ctrl+shift+a"};
}

class ServerFault : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerFault, FailsInTimeWithNothingHeld)
{
    const ServerCase& c = GetParam();
    XServer server;
    startXServer(server);
    ASSERT_FALSE(server.display.empty());
    KeyWatcher watcher;
    watchKeys(watcher, server.display);
    ASSERT_FALSE(xcb_connection_has_error(watcher.connection));

    Helper helper;
    if (c.fault == Fault::stoppedBefore) {
        kill(server.pid, SIGSTOP);
        helper = startHelper(c.arguments, server.display, c.input);
    } else {
        helper = startHelper(c.arguments, server.display, c.input);
        std::optional<KeyEvent> first = nextKeyEvent(watcher, HELPER_LIMIT_MS);
        ASSERT_TRUE(first.has_value());
        kill(server.pid, c.fault == Fault::stoppedDuring ? SIGSTOP : SIGKILL);
    }
    Ending ending = finishHelper(helper, HELPER_LIMIT_MS);
    EXPECT_FALSE(ending.hung);
    EXPECT_EQ(ending.status, c.status);
    EXPECT_EQ(ending.err, c.err);
    std::string expected = c.output;
    if (expected.ends_with("STATE ")) {
        // What can still be had; never trusted=1 from a server that is gone.
        EXPECT_TRUE(ending.out.starts_with(expected) && ending.out.find("trusted=0") != std::string::npos &&
                    ending.out.ends_with("\n") && ending.out.find('\n') == ending.out.size() - 1)
            << ending.out;
    } else {
        EXPECT_EQ(ending.out, expected);
    }

    if (c.fault != Fault::killedDuring) {
        kill(server.pid, SIGCONT);
        EXPECT_EQ(waitUntilNoKeyDown(watcher, GUARDIAN_LIMIT_MS), std::vector<std::uint8_t>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFault,
    ::testing::Values(
        // A server that never completes the connection counts as no display.
        ServerCase{"KeyPositionsOnStoppedServer", Fault::stoppedBefore, {"--key-positions", "a"}, "", 1, ""},
        ServerCase{"FrontmostOnStoppedServer", Fault::stoppedBefore, {"--frontmost"}, "", 1, "",
                   "cannot reach the X server named by DISPLAY\n"},
        ServerCase{"PasteOnStoppedServer", Fault::stoppedBefore, {"--paste"}, "", 1, "STATE "},
        ServerCase{"ChordsWhenServerStops", Fault::stoppedDuring, chordsWithPauses(), "", 1, "STATE "},
        ServerCase{"TypingWhenServerStops", Fault::stoppedDuring, {"--type"}, longText(), 1, "STATE "},
        ServerCase{"ChordsWhenServerDies", Fault::killedDuring, chordsWithPauses(), "", 1, "STATE "},
        ServerCase{"TypingWhenServerDies", Fault::killedDuring, {"--type"}, longText(), 1, "STATE "}),
    [](const ::testing::TestParamInfo<ServerCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace korvane_fault_test
