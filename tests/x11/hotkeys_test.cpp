// Global hot keys and the release watcher through the helper, with keys pressed by XTEST.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "x_children.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

// Drives the helper as a child process: keys pressed through XTEST should make it print lines,
// which the tests read back and compare. startHotkeys reads up to READY before a test presses
// anything, since an earlier key could come before the helper listens. After that readLine takes
// one line per expected event, and a short read that yields nothing shows that no further event
// came. The release watcher works the other way round: its modifiers go down before it starts.
constexpr unsigned KEY_K = 45;
constexpr unsigned KEY_J = 44;
constexpr unsigned KEY_F5 = 71;
constexpr unsigned KEY_F13 = 191;

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Presses a key with modifiers held, then lets everything go.
void pressChord(std::initializer_list<unsigned> modifiers, unsigned key)
{
    for (unsigned modifier : modifiers)
        holdKey(modifier);
    tapKey(key);
    for (unsigned modifier : modifiers)
        letGoKey(modifier);
}

// Everything up to and including READY lands in lines, so that the caller can check the FAILED
// lines too. Reading also stops once readLine yields nothing, and lines then lacks READY.
Child startHotkeys(const std::vector<std::string>& accelerators, std::vector<std::string>& lines)
{
    std::vector<std::string> arguments{"--hotkeys"};
    arguments.insert(arguments.end(), accelerators.begin(), accelerators.end());
    Child helper = startChild(KORVANE_HELPER_PATH, arguments);
    while (std::optional<std::string> line = readLine(helper, 60000)) {
        lines.push_back(*line);
        if (*line == "READY")
            break;
    }
    return helper;
}

using HotKeys = XTest;

TEST_F(HotKeys, PressesAreReportedWhateverTheLockKeys)
{
    std::vector<std::string> lines;
    // The number in a FAILED or PRESSED line is the accelerator's place in this list, from 0 and
    // with failed ones counted: foo+bar fails as 1, and f13 after it stays 2.
    Child helper = startHotkeys({"ctrl+shift+k", "foo+bar", "f13", "alt+f5", "cmd+shift+k"}, lines);
    // Command is Control here: the last accelerator is the first one again.
    EXPECT_EQ(lines, (std::vector<std::string>{"FAILED 1", "FAILED 4", "READY"}));

    struct Case {
        const char* what;
        std::initializer_list<unsigned> locks;
        std::initializer_list<unsigned> modifiers;
        unsigned key;
        const char* line;
    };
    const Case cases[] = {
        {"control shift k", {}, {KEY_CONTROL_L, KEY_SHIFT_L}, KEY_K, "PRESSED 0"},
        {"bare f13", {}, {}, KEY_F13, "PRESSED 2"},
        {"alt f5", {}, {KEY_ALT_L}, KEY_F5, "PRESSED 3"},
        {"control shift k, caps lock on", {KEY_CAPS_LOCK}, {KEY_CONTROL_L, KEY_SHIFT_L}, KEY_K, "PRESSED 0"},
        {"f13, num lock on", {KEY_NUM_LOCK}, {}, KEY_F13, "PRESSED 2"},
        {"alt f5, both locks on", {KEY_CAPS_LOCK, KEY_NUM_LOCK}, {KEY_ALT_L}, KEY_F5, "PRESSED 3"},
    };
    // An X key grab matches one exact modifier state, so a lock that is on would hide a key
    // grabbed without it. The locks are tapped on before the chord and tapped off after it, which
    // leaves them off for the next case.
    for (const Case& c : cases) {
        for (unsigned lock : c.locks)
            tapKey(lock);
        pressChord(c.modifiers, c.key);
        for (unsigned lock : c.locks)
            tapKey(lock);
        EXPECT_EQ(readLine(helper, 60000).value_or("(nothing)"), c.line) << c.what;
    }
    // Another modifier set, and the key alone, are not the hot key.
    pressChord({KEY_CONTROL_L}, KEY_K);
    pressChord({KEY_SHIFT_L}, KEY_F13);
    EXPECT_EQ(readLine(helper, 300), std::nullopt);

    Outcome outcome = finishChild(helper);
    EXPECT_EQ(outcome.status, 0) << "the end of standard input ends the command";
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(HotKeys, AHeldHotKeyIsOnePress)
{
    std::vector<std::string> lines;
    Child helper = startHotkeys({"f13"}, lines);
    ASSERT_EQ(lines.back(), "READY");
    // The long hold and the tap after it give one line each. If auto-repeat counted, the second
    // read would take a repeat and the last one would find a further line.
    holdKey(KEY_F13);
    pause(1200); // long enough for the server's auto-repeat to start
    letGoKey(KEY_F13);
    tapKey(KEY_F13);
    EXPECT_EQ(readLine(helper, 60000).value_or("(nothing)"), "PRESSED 0");
    EXPECT_EQ(readLine(helper, 60000).value_or("(nothing)"), "PRESSED 0");
    EXPECT_EQ(readLine(helper, 300), std::nullopt);
    EXPECT_EQ(finishChild(helper).status, 0);
}

TEST_F(HotKeys, AKeyThatAnotherClientHoldsFails)
{
    xcb_connection_t* other = testConnection();
    xcb_grab_key(other, 1, xcb_setup_roots_iterator(xcb_get_setup(other)).data->root,
                 XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, KEY_J, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_flush(other);
    // The flush only sends the grab; waiting for this reply proves that the server has handled it,
    // so the helper asks for a key already taken.
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

    std::vector<std::string> lines;
    Child helper = startHotkeys({"ctrl+alt+j", "f13"}, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"FAILED 0", "READY"}));
    tapKey(KEY_F13);
    EXPECT_EQ(readLine(helper, 60000).value_or("(nothing)"), "PRESSED 1");
    Outcome outcome = finishChild(helper);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");

    xcb_ungrab_key(other, KEY_J, xcb_setup_roots_iterator(xcb_get_setup(other)).data->root,
                   XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    xcb_flush(other);
}

TEST_F(HotKeys, EmptyInputEndsTheCommandAfterReady)
{
    Outcome outcome = runHelper({"--hotkeys", "f13"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "READY\n");
}

using ReleaseWatcher = XTest;

TEST_F(ReleaseWatcher, SeesTheReleaseOfOneHeldModifier)
{
    holdKey(KEY_CONTROL_L);
    holdKey(KEY_SHIFT_L);
    Child helper = startChild(KORVANE_HELPER_PATH, {"--watch-release", "ctrl+shift+space"});
    EXPECT_EQ(readLine(helper, 60000).value_or("(nothing)"), "READY");
    EXPECT_EQ(readLine(helper, 300), std::nullopt) << "both modifiers are still held";
    letGoKey(KEY_SHIFT_L);
    EXPECT_EQ(readLine(helper, 60000).value_or("(nothing)"), "RELEASED");
    EXPECT_EQ(finishChild(helper).status, 0);
    // Control must be up before the next run, which then finds its modifier not held and prints
    // RELEASED right after READY instead of waiting.
    letGoKey(KEY_CONTROL_L);

    // Command reads as the Control key here.
    Outcome notHeld = runHelper({"--watch-release", "cmd+space"});
    EXPECT_EQ(notHeld.out, "READY\nRELEASED\n");
}

} // namespace
} // namespace korvane_x11_test
