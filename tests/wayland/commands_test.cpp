// What the commands answer under sway that a client cannot have of wlroots itself: the key
// state of other windows is told only for hot keys of the helper's own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wayland_fixture.h"

namespace korvane_wayland_test {
namespace {

TEST(Wlroots, AWaylandRunLoadsNoXLibrary)
{
    // --hotkeys holds the run open, with the compositor connected, until its input ends.
    Child helper = korvane_x11_test::startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+shift+f5"});
    ASSERT_EQ(korvane_x11_test::readLine(helper, 60000), "READY");
    std::ifstream maps("/proc/" + std::to_string(helper.pid) + "/maps");
    std::ostringstream mapped;
    mapped << maps.rdbuf();
    EXPECT_NE(mapped.str().find("libwayland-client"), std::string::npos);
    EXPECT_EQ(mapped.str().find("libxcb"), std::string::npos);
    EXPECT_EQ(korvane_x11_test::finishChild(helper).status, 0);
}

TEST(Wlroots, TheReleaseWatcherSaysWhyItCannotWatch)
{
    // sway tells the release of a hot key of a running --hotkeys only.
    Outcome outcome = runHelper({"--watch-release", "cmd+shift+space"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "sway tells the helper of a release only for the hot keys of a running --hotkeys, and none "
                           "runs (KORVANE_HOT_KEYS=kernel reads the keyboards instead)\n");
}

TEST(Wlroots, FrontmostNamesTheFocusedWindowsApplication)
{
    struct Case {
        Client client;
        std::string lines; // NAME, BUNDLE and PATH
        std::string bundle;
    };
    // foot's desktop entry names it "Foot"; xterm, an X client, reports what it reports on X11.
    const Case cases[] = {
        {Client::foot, "NAME Foot\nBUNDLE foot\nPATH /usr/bin/foot\n", "foot"},
        {Client::xterm, "NAME xterm\nBUNDLE XTerm\nPATH /usr/bin/xterm\n", "XTerm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(clientName(c.client));
        TextClient client = startTextClient(c.client);
        Outcome frontmost = runHelper({"--frontmost"});
        EXPECT_EQ(frontmost.status, 0) << frontmost.err;
        EXPECT_TRUE(frontmost.out.starts_with(c.lines)) << frontmost.out;
        EXPECT_NE(frontmost.out.find("\nTITLE "), std::string::npos) << frontmost.out;
        // The STATE line of an input command names the same application with its process.
        Outcome typed = runHelper({"--type"}, "");
        const std::string application = c.bundle + "[" + std::to_string(client.child.pid) + "]";
        EXPECT_TRUE(typed.out.starts_with("STATE front=" + application + " focus=" + application + " topWindow=" + application + " "))
            << typed.out;
        // The compositor does not tell which keys are held.
        EXPECT_NE(typed.out.find(" held=? "), std::string::npos) << typed.out;
        stopTextClient(client);
    }
}

TEST(Wlroots, WithoutSwaysIpcTheToplevelListNamesTheFrontmostApplication)
{
    // As on a wlroots compositor other than sway: the app id and the title, but no process
    // (no PATH line) and no workspaces.
    TextClient client = startTextClient(Client::foot);
    auto withoutIpc = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-u", "SWAYSOCK", KORVANE_HELPER_PATH});
        Child helper = korvane_x11_test::startChild("/usr/bin/env", arguments);
        return korvane_x11_test::finishChild(helper);
    };
    Outcome frontmost = withoutIpc({"--frontmost"});
    EXPECT_EQ(frontmost.status, 0) << frontmost.err;
    EXPECT_TRUE(frontmost.out.starts_with("NAME Foot\nBUNDLE foot\nTITLE ")) << frontmost.out;
    Outcome spaces = withoutIpc({"--window-spaces", "1"});
    EXPECT_EQ(spaces.status, 1);
    EXPECT_EQ(spaces.out, "");
    stopTextClient(client);
}

TEST(Wlroots, WindowSpacesAreSwayWorkspaces)
{
    TextClient client = startTextClient(Client::foot);
    std::optional<std::int64_t> window = focusedWindowId();
    ASSERT_TRUE(window.has_value());
    Outcome spaces = runHelper({"--window-spaces", std::to_string(*window)});
    EXPECT_EQ(spaces.status, 0) << spaces.err;
    EXPECT_EQ(spaces.out, "ON 1\nSPACES 1\n");
    Outcome unknown = runHelper({"--window-spaces", std::to_string(*window + 1000)});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "");
    stopTextClient(client);
}

TEST(Wlroots, KeyPositionsAndTheLayoutFollowTheSeatsKeymap)
{
    // The helper's own XKB_DEFAULT_LAYOUT says us; the keyboard added last, German, is the
    // seat's: there Z and Y trade places.
    Child german = korvane_x11_test::startChild("/usr/bin/env", {"XKB_DEFAULT_LAYOUT=de", KORVANE_SEAT_KEYBOARD_PATH});
    ASSERT_EQ(korvane_x11_test::readLine(german, korvane_x11_test::EVENT_WAIT_MS), "READY");
    Outcome positions = runHelper({"--key-positions", "z", "y", "q"});
    EXPECT_EQ(positions.status, 0);
    // Each line ends with the US key that types the character.
    std::vector<std::string> keys;
    for (std::size_t start = 0; start < positions.out.size();) {
        std::size_t end = positions.out.find('\n', start);
        std::string line = positions.out.substr(start, end - start);
        keys.push_back(line.substr(line.rfind(' ') + 1));
        start = end == std::string::npos ? positions.out.size() : end + 1;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"y", "z", "q"})) << positions.out;
    // The STATE line names the seat's layout as X names it.
    Outcome state = runHelper({"--type"}, "");
    EXPECT_NE(state.out.find(" input=xkb:de "), std::string::npos) << state.out;
    stopSeatKeyboard(german);
}

TEST(Wlroots, TheLayoutInEffectIsTheKeyboardsGroupThatSwayTells)
{
    // The compositor tells the group only to the focused client; sway's IPC tells it to all.
    Child keyboard = korvane_x11_test::startChild("/usr/bin/env", {"XKB_DEFAULT_LAYOUT=us,ru", KORVANE_SEAT_KEYBOARD_PATH});
    ASSERT_EQ(korvane_x11_test::readLine(keyboard, korvane_x11_test::EVENT_WAIT_MS), "READY");
    struct Case {
        const char* group;
        std::string fields;  // the STATE line's layout and what the V key types there
    };
    const Case cases[] = {
        {"1", " input=xkb:ru vKey=\"м\" "},
        {"0", " input=xkb:us vKey=\"v\" "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // swaymsg answers once sway has switched the group.
        ASSERT_EQ(std::system((std::string("swaymsg -q input type:keyboard xkb_switch_layout ") + c.group).c_str()), 0);
        Outcome state = runHelper({"--type"}, "");
        EXPECT_EQ(state.status, 0);
        EXPECT_NE(state.out.find(c.fields), std::string::npos) << state.out;
    }
    stopSeatKeyboard(keyboard);
}

} // namespace
} // namespace korvane_wayland_test
