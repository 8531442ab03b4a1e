// The real helper with closed standard descriptors, output that cannot be written and input
// that cannot be read.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "loopback.h"

namespace {

using korvane_test::ChildStreams;
using korvane_test::Stream;
using Kind = korvane_test::Stream::Kind;

// A US keymap without a display, so that --key-positions answers.
const korvane_test::Environment US_KEYMAP = {{"XKB_DEFAULT_LAYOUT", "us"}, {"XKB_DEFAULT_VARIANT", ""}};

// Where a descriptor of a process points; nothing while it is not open.
std::optional<std::string> descriptorTarget(pid_t pid, int fd)
{
    std::array<char, 256> target{};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    if (length < 0)
        return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(length));
}

// Waits until the process is blocked reading its standard input (read(2) on descriptor 0);
// false if it is not within the bound.
bool awaitReadingInput(pid_t pid)
{
    for (int tries = 0; tries < 1000; ++tries) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
        std::string number;
        std::string descriptor;
        file >> number >> descriptor;
        if (number == "0" && descriptor == "0x0")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ClosedDescriptors, AreOpenedOntoDevNullBeforeAnythingElse)
{
    // --type blocks reading its input: meanwhile its descriptors can be looked at.
    korvane_test::RunningChild child =
        korvane_test::startHelper({"--type"}, ChildStreams{{Kind::pipe}, {Kind::closed}, {Kind::closed}});
    ASSERT_GT(child.pid, 0);
    // Looked at once the helper is well into its run: while the program is being loaded, the
    // loader itself briefly opens libraries on the lowest free descriptors.
    ASSERT_TRUE(awaitReadingInput(child.pid));
    EXPECT_EQ(descriptorTarget(child.pid, 1), "/dev/null");
    EXPECT_EQ(descriptorTarget(child.pid, 2), "/dev/null");
    korvane_test::ChildResult result = korvane_test::finishHelper(child);
    EXPECT_EQ(result.signal, 0);
}

TEST(ClosedDescriptors, AreNoErrorOfTheirOwn)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        ChildStreams streams;
        int status;
    };
    const Case cases[] = {
        // The lines go to /dev/null: written, not failed.
        {"closed output", {"--key-positions", "a"}, {{Kind::inherited}, {Kind::closed}, {Kind::pipe}}, 0},
        // A closed input reads as empty, not as an error; untrusted without a display.
        {"closed input", {"--type"}, {{Kind::closed}, {Kind::pipe}, {Kind::pipe}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvane_test::RunningChild child = korvane_test::startHelper(c.arguments, c.streams, US_KEYMAP);
        korvane_test::ChildResult result = korvane_test::finishHelper(child);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "");
    }
}

TEST(UnwritableOutput, FailsTheRunWithoutASignal)
{
    std::optional<korvane_test::Loopback> loopback = korvane_test::connectLoopback(AF_INET);
    ASSERT_TRUE(loopback);
    const std::vector<std::vector<std::string>> commands = {
        {"--key-positions", "a", "b"},
        {"--peer", std::to_string(loopback->clientPort), std::to_string(loopback->serverPort)},
        // (--watch-release needs a window system before it writes anything: tests/linux/x.)
    };
    for (Kind output : {Kind::file, Kind::readerGone}) {
        for (const std::vector<std::string>& arguments : commands) {
            SCOPED_TRACE(arguments[0] + (output == Kind::file ? " to /dev/full" : " to a pipe without reader"));
            korvane_test::RunningChild child = korvane_test::startHelper(
                arguments, ChildStreams{{Kind::inherited}, {output, "/dev/full"}, {Kind::pipe}}, US_KEYMAP);
            korvane_test::ChildResult result = korvane_test::finishHelper(child);
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "");
        }
    }
    korvane_test::closeLoopback(*loopback);
}

TEST(UnreadableInput, IsReportedByTypeWithNothingTyped)
{
    korvane_test::RunningChild child =
        korvane_test::startHelper({"--type"}, ChildStreams{{Kind::file, "/"}, {Kind::pipe}, {Kind::pipe}});
    korvane_test::ChildResult result = korvane_test::finishHelper(child);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "--type: cannot read standard input: Is a directory\n");
    EXPECT_EQ(result.out, "");
}

} // namespace
