// --frontmost, the STATE line and --window-spaces under KWin, from its window list.
#include "kwin_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace korvane_kde_test {
namespace {

std::string executableOf(int pid)
{
    char path[4096];
    ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

struct Expected {
    Client client;
    const char* lines; // NAME and BUNDLE
    const char* title;
};

TEST(KWinWindows, FrontmostAndStateNameEachClient)
{
    // KWin names a client by the desktop file it found for it, else its app id; an X window by
    // its WM_CLASS.
    const Expected cases[] = {
        {Client::qt, "NAME python3\nBUNDLE python3\n", "Korvane Qt client"},
        {Client::gtk, "NAME gtk_client.py\nBUNDLE gtk_client.py\n", "Korvane GTK client"},
        {Client::xterm, "NAME xterm\nBUNDLE xterm\n", nullptr},
    };
    for (const Expected& expected : cases) {
        SCOPED_TRACE(clientName(expected.client));
        TextClient client = startTextClient(expected.client);
        Outcome frontmost = runHelper({"--frontmost"});
        EXPECT_EQ(frontmost.status, 0) << frontmost.err;
        std::string wanted = std::string(expected.lines) + "PATH " + executableOf(client.child.pid) + "\n";
        EXPECT_TRUE(frontmost.out.starts_with(wanted)) << frontmost.out;
        if (expected.title)
            EXPECT_NE(frontmost.out.find(std::string("\nTITLE ") + expected.title + "\n"), std::string::npos) << frontmost.out;
        else
            EXPECT_NE(frontmost.out.find("\nTITLE "), std::string::npos) << frontmost.out;
        // The STATE line names the same process in all three window fields.
        Outcome state = runHelper({"--send-chord", "sleep:0"});
        const std::string label = expected.lines + 5;
        const std::string bundle = label.substr(label.find("BUNDLE ") + 7, label.size() - label.find("BUNDLE ") - 8);
        const std::string reference = bundle + "[" + std::to_string(client.child.pid) + "]";
        EXPECT_NE(state.out.find("front=" + reference + " focus=" + reference + " topWindow=" + reference), std::string::npos)
            << state.out;
        stopTextClient(client);
    }
}

TEST(KWinWindows, NoWindowInFront)
{
    // With every client gone, nothing is active.
    Outcome frontmost = runHelper({"--frontmost"});
    EXPECT_EQ(frontmost.status, 1);
    EXPECT_EQ(frontmost.out, "");
}

// The numbers of the windows in KWin's window list now. KWin numbers windows from 1 in the order
// they appear, and --window-spaces fails for a number that names no window.
std::vector<std::int64_t> windowNumbers()
{
    std::vector<std::int64_t> numbers;
    // Enough for the windows that the tests of this program open.
    for (std::int64_t number = 1; number <= 32; ++number)
        if (runHelper({"--window-spaces", std::to_string(number)}).status == 0)
            numbers.push_back(number);
    return numbers;
}

// The numbers of the windows that are new since before, in the order KWin gave them.
std::vector<std::int64_t> newWindowNumbers(const std::vector<std::int64_t>& before)
{
    std::vector<std::int64_t> fresh;
    for (std::int64_t number : windowNumbers())
        if (std::find(before.begin(), before.end(), number) == before.end())
            fresh.push_back(number);
    return fresh;
}

TEST(KWinWindows, WindowSpacesAcrossTwoDesktops)
{
    ASSERT_EQ(std::system("busctl --user call org.kde.KWin /VirtualDesktopManager org.kde.KWin.VirtualDesktopManager "
                          "createDesktop us 1 Second >/dev/null"),
              0);
    const std::vector<std::int64_t> before = windowNumbers();
    TextClient first = startTextClient(Client::qt);
    // A window started while the second desktop is current opens there.
    ASSERT_EQ(std::system("busctl --user call org.kde.KWin /KWin org.kde.KWin setCurrentDesktop i 2 >/dev/null"), 0);
    TextClient second = startTextClient(Client::gtk);
    // KWin lists a window a moment after the client has shown it.
    std::vector<std::int64_t> fresh;
    korvane_wayland_test::awaitCondition([&] { return (fresh = newWindowNumbers(before)).size() >= 2; });
    ASSERT_EQ(fresh.size(), 2u);
    const std::int64_t firstNumber = fresh[0];
    const std::int64_t secondNumber = fresh[1];

    Outcome onFirst = runHelper({"--window-spaces", std::to_string(firstNumber)});
    EXPECT_EQ(onFirst.status, 0);
    EXPECT_EQ(onFirst.out, "ON 1\nSPACES 1 2\n");
    Outcome onSecond = runHelper({"--window-spaces", std::to_string(secondNumber)});
    EXPECT_EQ(onSecond.status, 0);
    EXPECT_EQ(onSecond.out, "ON 2\nSPACES 1 2\n");

    // A window that is gone, and a number KWin never gave: status 1 and no output.
    stopTextClient(first);
    for (std::int64_t number : {firstNumber, std::int64_t{999999}, std::int64_t{-1}}) {
        Outcome gone = runHelper({"--window-spaces", std::to_string(number)});
        EXPECT_EQ(gone.status, 1) << number;
        EXPECT_EQ(gone.out, "") << number;
    }
    stopTextClient(second);
    std::system("busctl --user call org.kde.KWin /KWin org.kde.KWin setCurrentDesktop i 1 >/dev/null");
}

} // namespace
} // namespace korvane_kde_test
