// --hotkeys through KDE's shortcut service, pressed by fake input; --watch-release refused.
#include "kwin_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace korvane_kde_test {
namespace {

// The helper's shortcuts as the service lists them; "" when it has none (no component).
std::string helperShortcuts()
{
    return commandOutput("busctl --user call org.kde.kglobalaccel /component/korvane_dictation_helper "
                         "org.kde.kglobalaccel.Component shortcutNames 2>/dev/null");
}

bool awaitNoShortcuts()
{
    for (int i = 0; i < 300; ++i) {
        const std::string names = helperShortcuts();
        if (names.empty() || names == "as 0\n")
            return true;
        ::usleep(20000);
    }
    return false;
}

TEST(KWinHotKeys, RegisteredPressedAndTakenAwayAtTheEnd)
{
    // Ctrl+F1 is KWin's own (switch to desktop 1); Cmd+F5 is Ctrl+F5 again.
    Child run = korvane_x11_test::startChild(KORVANE_HELPER_PATH,
                                             {"--hotkeys", "cmd+shift+space", "foo+bar", "ctrl+f1", "ctrl+f5", "cmd+f5"});
    for (const char* expected : {"FAILED 1", "FAILED 2", "FAILED 4", "READY"})
        EXPECT_EQ(korvane_x11_test::readLine(run, korvane_x11_test::EVENT_WAIT_MS), expected);
    for (const auto& [chord, expected] : std::vector<std::pair<std::string, std::string>>{
             {"cmd+shift+space", "PRESSED 0"}, {"ctrl+f5", "PRESSED 3"}, {"ctrl+shift+space", "PRESSED 0"}}) {
        ASSERT_EQ(runHelper({"--send-chord", chord}).status, 0);
        EXPECT_EQ(korvane_x11_test::readLine(run, 60000), expected) << chord;
    }
    // A chord the run did not register, and KWin's own: no line.
    ASSERT_EQ(runHelper({"--send-chord", "ctrl+f6"}).status, 0);
    Outcome end = korvane_x11_test::finishChild(run);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out, "");
    EXPECT_TRUE(awaitNoShortcuts()) << helperShortcuts();
}

TEST(KWinHotKeys, AKilledRunsShortcutsAreTakenAway)
{
    Child run = korvane_x11_test::startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+alt+k"});
    ASSERT_EQ(korvane_x11_test::readLine(run, korvane_x11_test::EVENT_WAIT_MS), "READY");
    EXPECT_NE(helperShortcuts().find("hotkey-"), std::string::npos);
    ::kill(run.pid, SIGKILL);
    ::waitpid(run.pid, nullptr, 0);
    run.pid = -1;
    korvane_x11_test::stopChild(run);
    EXPECT_TRUE(awaitNoShortcuts()) << helperShortcuts();
    // The shortcut is free again for the next run.
    Child next = korvane_x11_test::startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+alt+k"});
    EXPECT_EQ(korvane_x11_test::readLine(next, korvane_x11_test::EVENT_WAIT_MS), "READY");
    korvane_x11_test::finishChild(next);
}

TEST(KWinHotKeys, ReleaseCannotBeWatched)
{
    Outcome watch = runHelper({"--watch-release", "ctrl+shift+space"});
    EXPECT_EQ(watch.status, 1);
    EXPECT_EQ(watch.out, "");
    EXPECT_EQ(watch.err, "KWin tells no client which keys are held: a release cannot be watched\n");
}

} // namespace
} // namespace korvane_kde_test
