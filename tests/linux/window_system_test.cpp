// The choice of the window system, and what every command answers when there is none.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/linux/window_system.h"

namespace {

using platform::linux_backend::WayEnvironment;

TEST(SessionChoice, FollowsWaylandFirstThenDisplay)
{
    struct Case {
        const char* name;
        WayEnvironment environment;
        std::optional<std::string> socket;
        bool x11;
    };
    const Case cases[] = {
        {"Wayland and X both named", {"", "wayland-1", "/run/u", "wayland", ":0"}, "/run/u/wayland-1", true},
        {"a socket path", {"", "/tmp/c/w", "", "", ""}, "/tmp/c/w", false},
        {"a Wayland session without WAYLAND_DISPLAY", {"", "", "/run/u", "wayland", ":0"}, "/run/u/wayland-0", true},
        {"an X session", {"", "", "/run/u", "x11", ":0"}, std::nullopt, true},
        {"no runtime folder for a socket name", {"", "wayland-1", "", "wayland", ""}, std::nullopt, false},
        {"nothing named", {"", "", "/run/u", "", ""}, std::nullopt, false},
        {"X11 forced", {"x11", "wayland-1", "/run/u", "wayland", ":0"}, std::nullopt, true},
        {"Wayland forced", {"wayland", "", "/run/u", "x11", ":0"}, "/run/u/wayland-0", false},
        {"an unknown force is no force", {"xorg", "wayland-1", "/run/u", "", ":0"}, "/run/u/wayland-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::linux_backend::waylandSocketPath(c.environment), c.socket);
        EXPECT_EQ(platform::linux_backend::x11Named(c.environment), c.x11);
    }
}

// A compositor socket left behind by a compositor that is gone: a socket file no one listens on.
struct StaleSocket {
    std::string folder;
    StaleSocket()
    {
        char pattern[] = "/tmp/korvane-stale-XXXXXX";
        folder = ::mkdtemp(pattern);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = folder + "/wayland-0";
        std::strcpy(address.sun_path, path.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
    }
    ~StaleSocket()
    {
        ::unlink((folder + "/wayland-0").c_str());
        ::rmdir(folder.c_str());
    }
};

TEST(NoWindowSystem, EveryCommandThatNeedsOneFailsPlainly)
{
    StaleSocket stale;
    const std::string noWindowSystem = "no window system: neither WAYLAND_DISPLAY nor DISPLAY names one that can be reached\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool stateLine;   // the synthetic-input commands end with their STATE line
        std::string err;
    };
    const Case cases[] = {
        // Synthetic input: no permission to post, as without a display before.
        {{"--paste"}, 2, true, ""},
        {{"--type"}, 2, true, ""},
        {{"--send-chord", "ctrl+a"}, 2, true, ""},
        // Never READY: no RELEASED could follow it.
        {{"--watch-release", "cmd+space"}, 1, false, noWindowSystem},
        {{"--hotkeys", "ctrl+k"}, 1, false, noWindowSystem},
        {{"--frontmost"}, 1, false, noWindowSystem},
        {{"--window-spaces", "12"}, 1, false, noWindowSystem},
    };
    const std::vector<korvane_test::Environment> environments = {
        {{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", ""}},
        // A Wayland session whose compositor is gone, and no DISPLAY to fall back on.
        {{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", stale.folder}},
    };
    for (const korvane_test::Environment& environment : environments) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments[0] + (environment.size() > 2 ? " with a stale compositor socket" : ""));
            korvane_test::ChildResult result = korvane_test::runHelper(c.arguments, environment);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.err, c.err);
            if (c.stateLine)
                EXPECT_TRUE(result.out.starts_with("STATE ") && result.out.find("trusted=0") != std::string::npos) << result.out;
            else
                EXPECT_EQ(result.out, "");
        }
    }
}

// A compositor that takes the connection and never answers (stuck, or starved under load) is
// not taken for gone: its Xwayland would get keys that reach none of its Wayland windows.
TEST(NoWindowSystem, ASilentCompositorIsNotPassedOverForItsXwayland)
{
    char pattern[] = "/tmp/korvane-silent-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const std::string path = folder + "/wayland-0";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    // DISPLAY names an X server that cannot be reached: taking it would say so instead.
    korvane_test::ChildResult result = korvane_test::runHelper(
        {"--watch-release", "ctrl+space"},
        {{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", folder}, {"XDG_SESSION_TYPE", "wayland"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "the Wayland compositor took the connection but did not answer\n");
    ::close(listening);
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
}

TEST(NoWindowSystem, AnUnreachableXServerIsSaidToBeOne)
{
    // No X server listens on display 99 of this test machine; the run connects and gives up.
    korvane_test::ChildResult result =
        korvane_test::runHelper({"--watch-release", "ctrl+space"}, {{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", ""}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "cannot reach the X server named by DISPLAY\n");
}

} // namespace
