// The layout of a real X server (a private Xvfb): its keymap and its active group win over
// xkbcommon's defaults.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "child_process.h"
#include "platform/linux/x11/xcb_xkb.h"

namespace {

struct XServer {
    pid_t pid = -1;
    std::string display; // ":N"
};

// Starts Xvfb on a free display number; an empty display when it cannot start.
XServer startXServer()
{
    int ready[2];
    if (pipe(ready) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        std::string fd = std::to_string(ready[1]);
        // Without -noreset the server drops the keymap that the test sets once its last client
        // has gone.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c = 0;
    while (pid > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (number.empty()) {
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        return {};
    }
    return {pid, ":" + number};
}

void stopXServer(XServer& server)
{
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
}

// Locks the core keyboard's group, as a layout switch does.
bool lockGroup(const std::string& display, std::uint8_t group)
{
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool locked = false;
    if (!xcb_connection_has_error(connection)) {
        xcb_xkb_use_extension_reply_t* use =
            xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr);
        if (use && use->supported) {
            xcb_void_cookie_t cookie = xcb_xkb_latch_lock_state_checked(
                connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
            xcb_generic_error_t* error = xcb_request_check(connection, cookie);
            locked = !error;
            std::free(error);
        }
        std::free(use);
    }
    xcb_disconnect(connection);
    return locked;
}

TEST(XServerLayout, FollowsTheServersActiveGroup)
{
    XServer server = startXServer();
    if (server.display.empty())
        GTEST_SKIP() << "no Xvfb";
    std::string setLayouts = "setxkbmap -display " + server.display + " -layout fr,de -variant ,nodeadkeys";
    ASSERT_EQ(std::system(setLayouts.c_str()), 0);

    struct Case {
        std::uint8_t group;
        const char* positions;
        const char* input;
    };
    for (Case c : {Case{1, "a a\nz y\n", " input=xkb:de(nodeadkeys) "}, Case{0, "a q\nz w\n", " input=xkb:fr "}}) {
        ASSERT_TRUE(lockGroup(server.display, c.group));
        // xkbcommon's own defaults name another layout, and must not be taken.
        const std::vector<std::pair<std::string, std::string>> environment = {
            {"DISPLAY", server.display}, {"XKB_DEFAULT_LAYOUT", "ru"}};
        korvane_test::ChildResult positions = korvane_test::runHelper({"--key-positions", "a", "z"}, environment);
        EXPECT_EQ(positions.status, 0);
        EXPECT_EQ(positions.out, c.positions) << "group " << int(c.group);
        korvane_test::ChildResult paste = korvane_test::runHelper({"--paste"}, environment);
        EXPECT_NE(paste.out.find(c.input), std::string::npos) << paste.out;
        EXPECT_NE(paste.out.find(" vKey=\"v\" "), std::string::npos) << paste.out;
    }
    stopXServer(server);
}

} // namespace
