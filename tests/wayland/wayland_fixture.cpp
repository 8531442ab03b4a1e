/*
 * Brings up focused clients under sway and manages the keyboard that stands for the user's. A
 * global test environment starts that keyboard before the tests and stops it after them; a test
 * may take it off in between, and a shared flag then tells client startup not to wait for toolkit
 * focus. Focus is found by parsing the window tree that swaymsg prints, and startup polls it until
 * the new client's process holds it.
 */
#include "wayland_fixture.h"

#include "terminal_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvane_wayland_test {
namespace {

const nlohmann::json* focusedIn(const nlohmann::json& node)
{
    // A focused node without a pid, such as an empty workspace, is no window and does not count.
    // The search goes depth first, through tiled children before floating ones.
    if (node.value("focused", false) && node.contains("pid"))
        return &node;
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const nlohmann::json& child : node[children])
                if (const nlohmann::json* found = focusedIn(child))
                    return found;
    return nullptr;
}

// True while the test program's keyboard is off the seat: toolkits then have no keyboard focus.
bool seatWithoutKeyboard = false;

// The user's keyboard, on the seat for the whole test program.
struct SeatKeyboard : ::testing::Environment {
    Child child;
    void SetUp() override { startSeatKeyboard(child); }
    void TearDown() override { stopSeatKeyboard(child); }
};

// Registered during static initialization, before main runs the tests. GoogleTest owns the object;
// the pointer is kept so that tests can reach its child process.
SeatKeyboard* const seatKeyboard = static_cast<SeatKeyboard*>(::testing::AddGlobalTestEnvironment(new SeatKeyboard));

} // namespace

void startSeatKeyboard(Child& keyboard)
{
    keyboard = korvane_x11_test::startChild(KORVANE_SEAT_KEYBOARD_PATH, {});
    // Returns only after the keyboard program has reported, so clients started next find it on the
    // seat.
    std::optional<std::string> line = korvane_x11_test::readLine(keyboard, korvane_x11_test::EVENT_WAIT_MS);
    ASSERT_EQ(line, "READY") << "the seat keyboard did not start";
}

void stopSeatKeyboard(Child& keyboard)
{
    korvane_x11_test::closeInput(keyboard);
    korvane_x11_test::stopChild(keyboard);
}

void takeUsersKeyboardOff()
{
    stopSeatKeyboard(seatKeyboard->child);
    // Must be set before a client is started, or startTextClient would wait for a READY that needs
    // the keyboard.
    seatWithoutKeyboard = true;
}

void putUsersKeyboardBack()
{
    startSeatKeyboard(seatKeyboard->child);
    seatWithoutKeyboard = false;
}

std::optional<int> focusedPid()
{
    // The last argument turns exceptions off: output that is empty or not JSON gives a discarded
    // value, and so no pid, which lets pollers simply try again.
    nlohmann::json tree = nlohmann::json::parse(commandOutput("swaymsg -r -t get_tree"), nullptr, false);
    const nlohmann::json* focused = tree.is_discarded() ? nullptr : focusedIn(tree);
    // The pointer leads into the local tree, so the number is copied out before the tree goes.
    return focused ? std::optional<int>((*focused)["pid"].get<int>()) : std::nullopt;
}

std::optional<std::int64_t> focusedWindowId()
{
    nlohmann::json tree = nlohmann::json::parse(commandOutput("swaymsg -r -t get_tree"), nullptr, false);
    const nlohmann::json* focused = tree.is_discarded() ? nullptr : focusedIn(tree);
    return focused ? std::optional<std::int64_t>((*focused)["id"].get<std::int64_t>()) : std::nullopt;
}

TextClient startTextClient(Client kind, const std::string& clipboard, const std::string& appId)
{
    TextClient client;
    client.kind = kind;
    if (kind == Client::foot || kind == Client::xterm) {
        // The app id reaches foot alone, as startTerminal ignores the options for xterm. The
        // clipboard argument has no effect on either terminal.
        client = startTerminal(kind, appId.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--app-id=" + appId});
        EXPECT_TRUE(awaitCondition([&] { return focusedPid() == client.child.pid; })) << clientName(kind) << " did not start with the focus";
        return client;
    }
    std::vector<std::string> arguments{kind == Client::gtk ? "GDK_BACKEND=wayland" : "QT_QPA_PLATFORM=wayland", "/usr/bin/python3",
                                       kind == Client::gtk ? KORVANE_X11_TESTS_DIR "/gtk_client.py"
                                                           : KORVANE_X11_TESTS_DIR "/qt_client.py"};
    if (!clipboard.empty())
        arguments.insert(arguments.end(), {"--clipboard", clipboard});
    // The env program replaces itself with Python and keeps its process id, so the child's pid is
    // also that of the window's owner, which the focus check below relies on.
    client.child = korvane_x11_test::startChild("/usr/bin/env", arguments);
    // The toolkit's focus, which READY waits for, comes with a keyboard on the seat; without one
    // the helper's keyboard brings it, and receivedText skips the line.
    if (!seatWithoutKeyboard) {
        std::optional<std::string> line = korvane_x11_test::readLine(client.child, korvane_x11_test::EVENT_WAIT_MS);
        EXPECT_TRUE(line && line->starts_with("READY ")) << clientName(kind) << " did not start";
    }
    // READY comes with the toolkit's own focus; the compositor's may lag it.
    EXPECT_TRUE(awaitCondition([&] { return focusedPid() == client.child.pid; })) << clientName(kind) << " has no focus";
    return client;
}

} // namespace korvane_wayland_test
