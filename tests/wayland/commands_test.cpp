// What the commands that wlroots cannot serve answer under sway: no global shortcut and no key
// state of other windows are offered to a client.
#include <gtest/gtest.h>

#include <string>

#include "wayland_fixture.h"

namespace korvane_wayland_test {
namespace {

TEST(Wlroots, HotkeysFailEachAcceleratorThenWaitForTheEndOfInput)
{
    Child helper = korvane_x11_test::startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+shift+f5", "foo+bar", "alt+k"});
    for (const char* expected : {"FAILED 0", "FAILED 1", "FAILED 2", "READY"})
        EXPECT_EQ(korvane_x11_test::readLine(helper, 10000), expected);
    // Still running until its input ends, as on X11.
    EXPECT_EQ(korvane_x11_test::readLine(helper, 200), std::nullopt);
    Outcome outcome = korvane_x11_test::finishChild(helper);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
}

TEST(Wlroots, TheReleaseWatcherSaysWhyItCannotWatch)
{
    Outcome outcome = runHelper({"--watch-release", "cmd+shift+space"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "the Wayland compositor tells no client which keys are held: a release cannot be watched\n");
}

} // namespace
} // namespace korvane_wayland_test
