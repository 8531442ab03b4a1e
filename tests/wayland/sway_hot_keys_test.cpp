// --hotkeys and --watch-release under sway: bindings of the helper's own, pressed by a keyboard
// of the user's (a virtual keyboard, whose keys sway's bindings see like a real keyboard's).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/linux/wlroots/sway_bindings.h"
#include "wayland_fixture.h"

namespace korvane_wayland_test {
namespace {

using korvane_x11_test::closeInput;
using korvane_x11_test::finishChild;
using korvane_x11_test::readLine;
using korvane_x11_test::startChild;

constexpr std::uint16_t KEY_LEFTCTRL = 29;
constexpr std::uint16_t KEY_LEFTSHIFT = 42;
constexpr std::uint16_t KEY_LEFTALT = 56;
constexpr std::uint16_t KEY_SPACE = 57;
constexpr std::uint16_t KEY_K = 37;
constexpr std::uint16_t KEY_F5 = 63;
constexpr std::uint16_t KEY_F6 = 64;

// The keyboard that presses the keys; each key is handled by sway before the call returns.
struct Keys {
    Child presser = startChild(KORVANE_KEY_PRESSER_PATH, {});
    Keys() { EXPECT_EQ(readLine(presser, 60000), "READY"); }
    ~Keys() { finishChild(presser); }
    void send(std::uint16_t code, bool down)
    {
        const std::string line = std::string(down ? "down " : "up ") + std::to_string(code) + "\n";
        ASSERT_EQ(::write(presser.input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ASSERT_EQ(readLine(presser, 60000), "ok");
    }
    void down(std::initializer_list<std::uint16_t> codes)
    {
        for (std::uint16_t code : codes)
            send(code, true);
    }
    void up(std::initializer_list<std::uint16_t> codes)
    {
        for (std::uint16_t code : codes)
            send(code, false);
    }
    void tap(std::initializer_list<std::uint16_t> modifiers, std::uint16_t key)
    {
        down(modifiers);
        down({key});
        up({key});
        for (auto code = std::rbegin(modifiers); code != std::rend(modifiers); ++code)
            send(*code, false);
    }
};

// What sway answers when the test takes away a binding: whether it was there.
bool bindingThere(const std::string& flags, const std::string& combination)
{
    std::string command = "swaymsg -r 'unbindcode " + flags + " " + combination + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string answer;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        answer += buffer;
    if (pipe)
        ::pclose(pipe);
    return answer.find("\"success\": true") != std::string::npos;
}

std::string record()
{
    std::ifstream file(*platform::wlroots::swayRecordPath());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool recordNames(pid_t pid)
{
    std::istringstream lines(record());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(std::to_string(pid) + " ", 0) == 0)
            return true;
    return false;
}

// Waits for the run's entries to leave the record: its bindings went before them.
bool recordForgets(pid_t pid)
{
    for (int waited = 0; waited < 60000; waited += 10) {
        if (!recordNames(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SwayHotKeys, EachPressOfAnAcceleratorIsReportedWithItsPosition)
{
    Keys keys;
    Child helper = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "cmd+shift+space", "foo+bar", "ctrl+f5", "cmd+shift"});
    for (const char* expected : {"FAILED 1", "FAILED 3", "READY"})
        EXPECT_EQ(readLine(helper, 60000), expected);
    keys.tap({KEY_LEFTCTRL}, KEY_F5);
    EXPECT_EQ(readLine(helper, 60000), "PRESSED 2");
    keys.tap({KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_SPACE);
    keys.tap({KEY_LEFTSHIFT, KEY_LEFTCTRL}, KEY_SPACE);
    EXPECT_EQ(readLine(helper, 60000), "PRESSED 0");
    EXPECT_EQ(readLine(helper, 60000), "PRESSED 0");
    // Other modifiers, or none, are other keys; a release reports nothing.
    keys.tap({KEY_LEFTCTRL, KEY_LEFTALT}, KEY_F5);
    keys.tap({}, KEY_F5);
    keys.tap({KEY_LEFTSHIFT}, KEY_SPACE);
    // The next line is that of the next accelerator pressed, however slow the machine.
    keys.tap({KEY_LEFTCTRL}, KEY_F5);
    EXPECT_EQ(readLine(helper, 60000), "PRESSED 2");
    EXPECT_EQ(finishChild(helper).status, 0);
}

TEST(SwayHotKeys, AHotKeyThatAnotherRunHoldsFails)
{
    Keys keys;
    Child first = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+k"});
    ASSERT_EQ(readLine(first, 60000), "READY");
    Child second = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "cmd+k", "alt+k"});
    EXPECT_EQ(readLine(second, 60000), "FAILED 0");
    EXPECT_EQ(readLine(second, 60000), "READY");
    keys.tap({KEY_LEFTCTRL}, KEY_K);
    keys.tap({KEY_LEFTALT}, KEY_K);
    EXPECT_EQ(readLine(first, 60000), "PRESSED 0");
    EXPECT_EQ(readLine(second, 60000), "PRESSED 1");
    EXPECT_EQ(readLine(second, 300), std::nullopt);
    EXPECT_EQ(finishChild(second).status, 0);
    EXPECT_EQ(finishChild(first).status, 0);
}

TEST(SwayHotKeys, NoBindingOutlivesTheRun)
{
    enum class End { endOfInput, sigterm, sigkill };
    for (End end : {End::endOfInput, End::sigterm, End::sigkill}) {
        SCOPED_TRACE(static_cast<int>(end));
        Child helper = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+alt+f5"});
        ASSERT_EQ(readLine(helper, 60000), "READY");
        ASSERT_TRUE(recordNames(helper.pid));
        const pid_t pid = helper.pid;
        if (end == End::endOfInput) {
            EXPECT_EQ(finishChild(helper).status, 0);
        } else {
            ::kill(helper.pid, end == End::sigterm ? SIGTERM : SIGKILL);
            finishChild(helper);
        }
        ASSERT_TRUE(recordForgets(pid));
        EXPECT_FALSE(bindingThere("--inhibited", "Control+Mod1+71"));
        EXPECT_FALSE(bindingThere("--release --inhibited", "Control+Mod1+71"));
    }
}

// Whether the child wrote the text to standard error within the time limit.
bool saysOnErrors(Child& child, std::string_view text, int timeoutMs)
{
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (said.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd errors{child.errors, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&errors, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[256];
        const ssize_t got = ::read(child.errors, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        said.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// A run that ends while it rewrites the record (here: at a hot key's press) leaves neither its
// bindings nor its entries, whatever moment of the rewrite the end comes at.
TEST(SwayHotKeys, ARunEndedInsideAnUpdateOfTheRecordLeavesNoBinding)
{
    Keys keys;
    for (const char* moment : {"begun", "written", "replaced"}) {
        SCOPED_TRACE(moment);
        Child helper = startChild("/usr/bin/env", {std::string("KORVANE_TEST_END_RUN_AT=") + moment, KORVANE_HELPER_PATH,
                                                   "--hotkeys", "ctrl+alt+f6"});
        ASSERT_EQ(readLine(helper, korvane_x11_test::EVENT_WAIT_MS), "READY");
        const pid_t pid = helper.pid;
        keys.tap({KEY_LEFTCTRL, KEY_LEFTALT}, KEY_F6);
        ASSERT_TRUE(saysOnErrors(helper, "reached the moment of the update", 10000));
        closeInput(helper);
        EXPECT_EQ(finishChild(helper).status, 0);
        ASSERT_TRUE(recordForgets(pid));
        EXPECT_FALSE(bindingThere("--inhibited", "Control+Mod1+72"));
        EXPECT_FALSE(bindingThere("--release --inhibited", "Control+Mod1+72"));
    }
}

TEST(SwayHotKeys, TheNextRunTakesAwayTheBindingsOfARunThatLeftThem)
{
    // A run killed with its guardian left a binding and its entry.
    std::string bind = "swaymsg -q 'bindcode --no-warn --no-repeat --inhibited Control+Mod1+45 nop korvane-dictation-helper 1 press 0'";
    ASSERT_EQ(std::system(bind.c_str()), 0);
    {
        std::ofstream file(*platform::wlroots::swayRecordPath(), std::ios::app);
        file << "999999 1 0 0 c0000 Control+Mod1+45\n";
    }
    Child helper = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+alt+k"});
    EXPECT_EQ(readLine(helper, 60000), "READY");
    EXPECT_FALSE(recordNames(999999));
    Keys keys;
    keys.tap({KEY_LEFTCTRL, KEY_LEFTALT}, KEY_K);
    EXPECT_EQ(readLine(helper, 60000), "PRESSED 0");
    EXPECT_EQ(finishChild(helper).status, 0);
}

// Without sway's IPC (another wlroots compositor), or when asked, the kernel's keyboards serve;
// an unprivileged user here reads none, and both commands say so.
TEST(WaylandHotKeyWay, WithoutSwaysIpcOrWhenAskedTheKernelsKeyboardsServe)
{
    for (const char* environment : {"-uSWAYSOCK", "KORVANE_HOT_KEYS=kernel"}) {
        for (const char* command : {"--hotkeys", "--watch-release"}) {
            SCOPED_TRACE(std::string(environment) + " " + command);
            Child child = startChild("/usr/bin/env", {environment, KORVANE_HELPER_PATH, command, "ctrl+k"});
            Outcome outcome = finishChild(child);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.out, "");
            const bool said = outcome.err.rfind("no keyboard found in /dev/input", 0) == 0 ||
                              outcome.err.rfind("the keyboards in /dev/input cannot be read by this user", 0) == 0;
            EXPECT_TRUE(said) << outcome.err;
        }
    }
}

// The user's own bindings hold their keys: a hot key on one of them fails rather than take it.
TEST(SwayConfig, BindingsOfTheDefaultModeAreRead)
{
    using platform::wlroots::ConfigBinding;
    using platform::wlroots::configBindings;
    const std::string config = "set $mod Mod4\n"
                               "set $modifier Shift\n"
                               "bindsym $mod+Return exec foot\n"
                               "  bindsym --release --locked $modifier+Ctrl+k nop\n"
                               "bindcode --to-code \\\n  Alt+38 nop\n"
                               "# bindsym Mod4+q kill\n"
                               "bindsym {\n  Control+Shift+x nop\n  Mod1+y nop\n}\n"
                               "mode \"resize\" {\n  bindsym Left resize shrink width\n}\n"
                               "mode \"default\" {\n  bindsym Super+z nop\n}\n"
                               "bar {\n  status_command date\n}\n"
                               "set $loop x$loop\n"
                               "bindsym $loop nop\n";
    const std::vector<ConfigBinding> expected = {
        {{"Mod4"}, std::nullopt, "Return"},
        {{"Control", "Shift"}, std::nullopt, "k"},
        {{"Mod1"}, 38u, ""},
        {{"Control", "Shift"}, std::nullopt, "x"},
        {{"Mod1"}, std::nullopt, "y"},
        {{"Mod4"}, std::nullopt, "z"},
        {{}, std::nullopt, "x$loop"},
    };
    EXPECT_EQ(configBindings(config), expected);
}

// sway weighs a release binding at each key event with the modifiers as they were before it: a
// modifier let go is seen at the next key event, the accelerator's key at once.
TEST(SwayReleaseWatch, TheReleaseOfTheHeldAcceleratorEndsTheWatch)
{
    Keys keys;
    Child hotKeys = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "cmd+shift+space"});
    ASSERT_EQ(readLine(hotKeys, 60000), "READY");
    struct Case {
        std::uint16_t first, second, third;
    };
    for (const Case& c : {Case{KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_SPACE}, Case{KEY_LEFTSHIFT, KEY_SPACE, KEY_LEFTCTRL},
                          Case{KEY_SPACE, KEY_LEFTCTRL, KEY_LEFTSHIFT}}) {
        SCOPED_TRACE(c.first);
        keys.down({KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_SPACE});
        EXPECT_EQ(readLine(hotKeys, 60000), "PRESSED 0");
        Child watch = startChild(KORVANE_HELPER_PATH, {"--watch-release", "cmd+shift+space"});
        EXPECT_EQ(readLine(watch, 60000), "READY");
        EXPECT_EQ(readLine(watch, 200), std::nullopt);
        keys.up({c.first});
        if (c.first != KEY_SPACE)
            keys.up({c.second});
        EXPECT_EQ(readLine(watch, 60000), "RELEASED");
        EXPECT_EQ(finishChild(watch).status, 0);
        keys.up({c.third});
        if (c.first == KEY_SPACE)
            keys.up({c.second});
    }
    // Let go before the watch began: released at once.
    keys.tap({KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_SPACE);
    EXPECT_EQ(readLine(hotKeys, 60000), "PRESSED 0");
    Outcome late = runHelper({"--watch-release", "cmd+shift+space"});
    EXPECT_EQ(late.out, "READY\nRELEASED\n");
    EXPECT_EQ(finishChild(hotKeys).status, 0);
}

} // namespace
} // namespace korvane_wayland_test
