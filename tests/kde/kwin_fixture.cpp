/*
 * Runs the helper as a child process and reads what it prints to learn what KWin is doing, so that
 * tests can start a client, switch layouts or collect typed text and go on only once the change
 * shows. Both the wait for a client to become active and the wait for a layout poll the STATE line
 * of a run that posts nothing. That line can be had only after the global environment has set up
 * trust, which happens before the first test.
 */
#include "kwin_fixture.h"

#include "terminal_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace korvane_kde_test {
namespace {

using korvane_wayland_test::awaitCondition;

// The helper under test, trusted for the whole test program as an application installs it, and
// the key holder. Both before the first connection: KWin reads desktop entries again only when
// their folder changes, which it tells by the second.
struct TrustedHelper : ::testing::Environment {
    void SetUp() override
    {
        trust(KORVANE_HELPER_PATH, "org_kde_kwin_fake_input,org_kde_plasma_window_management");
        trust(KORVANE_KEY_HOLDER_PATH, "org_kde_kwin_fake_input");
    }
};

// Registered during static initialization, before main can start the tests; googletest owns the
// object and deletes it.
[[maybe_unused]] auto* const trustedHelper = ::testing::AddGlobalTestEnvironment(new TrustedHelper);

std::string stateLine(const std::string& out)
{
    // Without a newline after STATE the count wraps to a huge number, which substr cuts to the end
    // of the output.
    std::size_t at = out.find("STATE ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

} // namespace

const char* clientName(Client client)
{
    switch (client) {
    case Client::gtk:
        return "GTK 3";
    case Client::qt:
        return "Qt 5";
    case Client::xterm:
        return "xterm";
    }
    return "?";
}

void trust(const std::string& program, const std::string& interfaces)
{
    const char* script = std::getenv("KORVANE_KDE_TRUST");
    ASSERT_NE(script, nullptr) << "run under tests/kde/with-kwin";
    // KWin matches the whole path of the executable that connects.
    std::unique_ptr<char, decltype(&std::free)> whole(::realpath(program.c_str(), nullptr), &std::free);
    ASSERT_NE(whole, nullptr) << program;
    // The shell gets both values in single quotes, so neither may contain one.
    ASSERT_EQ(std::system((std::string(script) + " '" + whole.get() + "' '" + interfaces + "'").c_str()), 0);
}

std::optional<int> activePid()
{
    // A pause-only chord sequence posts nothing and ends with the STATE line.
    Outcome run = runHelper({"--send-chord", "sleep:0"});
    std::string line = stateLine(run.out);
    std::size_t front = line.find("front=");
    // From "front=xterm[123] focus=..." this takes 123. Searching back from "] " finds the last
    // bracket, so a name with brackets of its own, as in "a[b][12] ", still gives 12.
    std::size_t close = line.find("] ", front);
    std::size_t open = line.rfind('[', close);
    if (front == std::string::npos || close == std::string::npos || open == std::string::npos || open < front)
        return std::nullopt;
    return std::atoi(line.substr(open + 1, close - open - 1).c_str());
}

void setLayouts(const std::string& layouts, unsigned group)
{
    const std::string config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kxkbrc";
    {
        // The inner block closes the file, so the settings are on disk before the signal makes
        // KWin read them.
        std::ofstream file(config);
        file << "[Layout]\nLayoutList=" << layouts << "\nUse=true\n";
    }
    ASSERT_EQ(std::system("busctl --user emit /Layouts org.kde.keyboard reloadConfig"), 0);
    // The added comma ends the last name too: "us,ru," with group 1 becomes "ru," and then "ru".
    std::string wanted = layouts + ",";
    for (unsigned skipped = 0; skipped < group; ++skipped)
        wanted = wanted.substr(wanted.find(',') + 1);
    wanted = wanted.substr(0, wanted.find(','));
    EXPECT_TRUE(awaitCondition([&] {
        // Asked again on each poll, since a switch made before the new list is loaded may not take
        // effect.
        if (group > 0)
            std::system(("busctl --user call org.kde.keyboard /Layouts org.kde.KeyboardLayouts setLayout u " +
                         std::to_string(group) + " >/dev/null 2>&1").c_str());
        return stateLine(runHelper({"--send-chord", "sleep:0"}).out).find(" input=xkb:" + wanted + " ") != std::string::npos;
    })) << "KWin did not take the layouts " << layouts;
}

TextClient startTextClient(Client kind, const std::string& clipboard, const std::string& xClass)
{
    TextClient client;
    client.kind = kind;
    if (kind == Client::xterm) {
        char path[] = "/tmp/korvane-terminal-XXXXXX";
        int fd = ::mkstemp(path);
        if (fd >= 0)
            ::close(fd);
        client.file = path;
        // R is written only after the terminal is raw, so no key typed later is echoed or
        // translated. The wait compares the content because the shell creates the file before
        // printf fills it.
        std::string script = "stty raw -echo && printf R > " + client.file + ".ready && exec cat > " + client.file;
        std::vector<std::string> arguments{"-u8", "-e", "sh", "-c", script};
        // These go in front because xterm takes everything after -e as the command to run.
        if (!xClass.empty())
            arguments.insert(arguments.begin(), {"-class", xClass});
        client.child = korvane_x11_test::startChild("/usr/bin/xterm", arguments);
        EXPECT_TRUE(awaitCondition([&] {
            return korvane_wayland_test::readFile(client.file + ".ready") == "R" && activePid() == client.child.pid;
        })) << "xterm did not start active";
        std::remove((client.file + ".ready").c_str());
        return client;
    }
    std::vector<std::string> arguments{kind == Client::gtk ? "GDK_BACKEND=wayland" : "QT_QPA_PLATFORM=wayland",
                                       "/usr/bin/python3",
                                       kind == Client::gtk ? KORVANE_X11_TESTS_DIR "/gtk_client.py"
                                                           : KORVANE_X11_TESTS_DIR "/qt_client.py"};
    if (!clipboard.empty())
        arguments.insert(arguments.end(), {"--clipboard", clipboard});
    // env replaces itself with python3 under the same process id, so the id of the child is also
    // that of the window's owner.
    client.child = korvane_x11_test::startChild("/usr/bin/env", arguments);
    std::optional<std::string> line = korvane_x11_test::readLine(client.child, korvane_x11_test::EVENT_WAIT_MS);
    EXPECT_TRUE(line && line->starts_with("READY ")) << clientName(kind) << " did not start";
    EXPECT_TRUE(awaitCondition([&] { return activePid() == client.child.pid; })) << clientName(kind) << " is not active";
    return client;
}

std::optional<std::string> receivedText(TextClient& client)
{
    // F12 follows all text typed so far and marks where this report ends.
    Outcome f12 = runHelper({"--send-chord", "f12"});
    EXPECT_EQ(f12.status, 0) << f12.err;
    return korvane_wayland_test::receivedBeforeF12(client.child, client.kind == Client::xterm, client.file, client.consumed);
}

void stopTextClient(TextClient& client) { korvane_wayland_test::stopClient(client.child, client.file); }

} // namespace korvane_kde_test
