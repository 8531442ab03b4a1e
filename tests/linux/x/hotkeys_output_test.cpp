// --hotkeys and --watch-release on a real X server when their output stops being read: they
// end promptly, with status 1 when a line was lost. Run by tests/x11/with-x-server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "child_process.h"

namespace {

using Kind = korvane_test::Stream::Kind;
using Clock = std::chrono::steady_clock;

constexpr xcb_keysym_t XK_Control_L = 0xffe3;
constexpr xcb_keysym_t XK_Shift_L = 0xffe1;
constexpr xcb_keysym_t XK_F5 = 0xffc2;
// How long a helper may take to end before the test calls it hung; the prompt end that is
// expected is measured and printed.
constexpr auto HUNG = std::chrono::seconds(10);

// A connection of the test's own, for pressing keys with XTEST.
struct XKeyboard {
    xcb_connection_t* connection = nullptr;

    XKeyboard() : connection(xcb_connect(nullptr, nullptr)) {}
    ~XKeyboard() { xcb_disconnect(connection); }
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    // The first keycode whose first level is the keysym; 0 when none.
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
        xcb_keycode_t found = 0;
        if (mapping) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
            for (int key = 0; key < count && !found; ++key)
                if (syms[key * mapping->keysyms_per_keycode] == keysym)
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + key);
        }
        std::free(mapping);
        return found;
    }

    void key(xcb_keysym_t keysym, bool down)
    {
        xcb_test_fake_input(connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycodeOf(keysym), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

// Reads one line from the pipe, waiting for it; empty at its end.
std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

// Waits for the child to end, at most until it counts as hung; its result and how long it
// took from the call.
struct Ending {
    korvane_test::ChildResult result;
    std::chrono::milliseconds took{};
};
Ending awaitEnd(korvane_test::RunningChild& child)
{
    const Clock::time_point start = Clock::now();
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        if (Clock::now() - start > HUNG) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Ending ending;
    ending.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (WIFEXITED(status))
        ending.result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        ending.result.signal = WTERMSIG(status);
    child.pid = -1;
    for (int* fd : {&child.in, &child.out, &child.err})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    return ending;
}

// The system call that a thread of a process is blocked in; -1 when it is running or gone.
long blockedIn(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
    std::string first;
    file >> first;
    return first.empty() || first == "running" ? -1 : std::strtol(first.c_str(), nullptr, 10);
}

class HotkeysOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (run under tests/x11/with-x-server)";
        ASSERT_FALSE(xcb_connection_has_error(keyboard.connection));
    }
    // Starts the helper with its input and output on pipes of ours.
    static korvane_test::RunningChild start(const std::vector<std::string>& arguments)
    {
        const char* display = std::getenv("DISPLAY");
        return korvane_test::startHelper(arguments, {{Kind::pipe}, {Kind::pipe}, {Kind::pipe}}, {{"DISPLAY", display}});
    }
    void pressCtrlF5()
    {
        keyboard.key(XK_Control_L, true);
        keyboard.key(XK_F5, true);
        keyboard.key(XK_F5, false);
        keyboard.key(XK_Control_L, false);
    }

    XKeyboard keyboard;
};

TEST_F(HotkeysOutput, EndOfInputEndsTheRunAtOnce)
{
    korvane_test::RunningChild child = start({"--hotkeys", "Ctrl+F5"});
    ASSERT_EQ(readLine(child.out), "READY");
    pressCtrlF5();
    ASSERT_EQ(readLine(child.out), "PRESSED 0");
    close(child.in);
    child.in = -1;
    Ending ending = awaitEnd(child);
    EXPECT_EQ(ending.result.status, 0);
    std::printf("end of input to exit: %lld ms\n", static_cast<long long>(ending.took.count()));
}

TEST_F(HotkeysOutput, EndOfInputEndsTheRunWhileALineWaitsOnAFullPipe)
{
    // A second writing end of the helper's output, to fill the pipe with.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const char* display = std::getenv("DISPLAY");
    korvane_test::RunningChild child = korvane_test::startHelper(
        {"--hotkeys", "Ctrl+F5"}, {{Kind::pipe}, {Kind::descriptor, {}, ends[1]}, {Kind::pipe}},
        {{"DISPLAY", display}});
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(readLine(ends[0]), "READY");
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    while (write(ends[1], filler.data(), filler.size()) > 0) {
    }
    pressCtrlF5();
    // The helper's main thread now waits for room that never comes: in write(2), or in a wait
    // for the descriptor since the pipe is non-blocking (the filling made it so for every holder).
    constexpr long WAITS[] = {1 /* write */, 7 /* poll */, 23 /* select */, 270 /* pselect6 */, 271 /* ppoll */};
    auto waiting = [&] {
        long call = blockedIn(child.pid);
        return std::find(std::begin(WAITS), std::end(WAITS), call) != std::end(WAITS);
    };
    for (int tries = 0; tries < 1000 && !waiting(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(waiting()) << "the PRESSED line did not wait";

    close(child.in);
    child.in = -1;
    Ending ending = awaitEnd(child);
    EXPECT_LT(ending.took, HUNG);
    // The PRESSED line never reached the reader whole.
    EXPECT_EQ(ending.result.status, 1);
    std::printf("end of input to exit with a full output pipe: %lld ms\n", static_cast<long long>(ending.took.count()));
    close(ends[0]);
    close(ends[1]);
}

TEST_F(HotkeysOutput, AnInputThatIsClosedEndsAtOnceAndOneThatCannotBeReadFails)
{
    struct Case {
        const char* name;
        korvane_test::Stream input;
        int status;
    };
    const Case cases[] = {
        // Opened onto /dev/null: at its end at once, and never the X connection's socket.
        {"closed", {Kind::closed}, 0},
        {"a directory", {Kind::file, "/"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvane_test::RunningChild child = korvane_test::startHelper(
            {"--hotkeys", "Ctrl+F5"}, {c.input, {Kind::pipe}, {Kind::pipe}}, {{"DISPLAY", std::getenv("DISPLAY")}});
        korvane_test::ChildResult result = korvane_test::finishHelper(child);
        EXPECT_EQ(result.out, "READY\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, c.status);
    }
}

TEST_F(HotkeysOutput, AReaderThatLeavesEndsTheRunWithStatusOne)
{
    korvane_test::RunningChild child = start({"--hotkeys", "Ctrl+F5"});
    ASSERT_EQ(readLine(child.out), "READY");
    close(child.out);
    child.out = -1;
    // Input stays open: only the lost reader can end the run.
    Ending ending = awaitEnd(child);
    EXPECT_EQ(ending.result.signal, 0);
    EXPECT_EQ(ending.result.status, 1);
    std::printf("reader gone to exit: %lld ms\n", static_cast<long long>(ending.took.count()));
}

TEST_F(HotkeysOutput, ReleaseWatchEndsWithoutReleasedWhenItsReaderLeaves)
{
    keyboard.key(XK_Shift_L, true);
    korvane_test::RunningChild child = start({"--watch-release", "Shift+A"});
    ASSERT_EQ(readLine(child.out), "READY");
    close(child.out);
    child.out = -1;
    Ending ending = awaitEnd(child);
    keyboard.key(XK_Shift_L, false);
    EXPECT_EQ(ending.result.signal, 0);
    EXPECT_EQ(ending.result.status, 1);
    std::printf("reader gone to exit: %lld ms\n", static_cast<long long>(ending.took.count()));
}

} // namespace
