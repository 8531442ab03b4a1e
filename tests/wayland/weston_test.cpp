// Under weston, which offers no virtual keyboard (as GNOME and KDE do not): synthetic input
// fails plainly, with and without an X client on its Xwayland, and never reports success.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "x_children.h"

namespace {

using korvane_x11_test::Outcome;
using korvane_x11_test::runHelper;

const std::string REFUSED = "the Wayland compositor offers no virtual keyboard, and no application's X window holds the "
                            "focus: nothing can be typed into the focused window\n";

void expectPlainFailures()
{
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
    };
    const Case cases[] = {
        {{"--paste"}, ""},
        {{"--copy"}, ""},
        {{"--type"}, "text"},
        {{"--send-chord", "ctrl+a"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        Outcome outcome = runHelper(c.arguments, c.input);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, REFUSED);
        EXPECT_TRUE(outcome.out.starts_with("STATE ") && outcome.out.find("trusted=0") != std::string::npos) << outcome.out;
    }
}

TEST(Weston, SyntheticInputFailsPlainlyWithoutAnXClient) { expectPlainFailures(); }

TEST(Weston, SyntheticInputFailsPlainlyWithAnXClientThatHoldsNoFocus)
{
    // An X window exists and XTEST would take keys; weston gives no window the keyboard focus
    // (it has no keyboard), so the keys would go wherever the pointer is.
    korvane_x11_test::Child xterm = korvane_x11_test::startChild("/usr/bin/xterm", {"-e", "sh", "-c", "echo up; exec cat"});
    // The X client is up once it shows in the X server's client list or focus; asking the
    // helper for its frontmost report does not depend on that, so wait for the window itself.
    bool mapped = false;
    for (int i = 0; i < 600 && !mapped; ++i) {
        mapped = std::system("xwininfo -root -tree 2>/dev/null | grep -q XTerm") == 0;
        if (!mapped)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(mapped) << "xterm did not map its window";
    expectPlainFailures();
    korvane_x11_test::stopChild(xterm);
}

TEST(Weston, TheReleaseWatcherNeedsTheXServerAndSaysSoWithoutIt)
{
    // Through Xwayland the modifier state of X is what can be read; with DISPLAY gone, nothing.
    korvane_x11_test::Child watcher =
        korvane_x11_test::startChild(KORVANE_HELPER_PATH, {"--watch-release", "ctrl+space"}, true);
    Outcome outcome = korvane_x11_test::finishChild(watcher);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "the Wayland compositor offers no virtual keyboard, and no X server (Xwayland) can be reached "
                           "through DISPLAY\n");
}

} // namespace
