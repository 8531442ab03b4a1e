/*
 * Puts real client programs and a second keyboard, the user's, into the GNOME session under test.
 * Both are child processes that report over pipes: a client must print a READY line before a test
 * goes on, and the keyboard script answers each command with DONE. One keyboard process serves the
 * whole test program, and pressUsersKey needs it running.
 */
#include "gnome_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace korvane_gnome_test {
namespace {

struct SeatKeyboard : ::testing::Environment {
    Child child;
    void SetUp() override
    {
        // Only the exact value "0" leaves the keyboard out; unset or anything else starts it.
        const char* wanted = std::getenv("KORVANE_GNOME_SEAT_KEYBOARD");
        if (wanted && std::string(wanted) == "0")
            return;
        child = korvane_x11_test::startChild("/usr/bin/python3", {KORVANE_GNOME_TESTS_DIR "/seat_keyboard.py"});
        ASSERT_EQ(korvane_x11_test::readLine(child, korvane_x11_test::EVENT_WAIT_MS), "READY") << "the user's keyboard did not start";
    }
    void TearDown() override
    {
        if (child.pid < 0)
            return;
        korvane_x11_test::closeInput(child);
        korvane_x11_test::stopChild(child);
    }
};

// Registered during static initialization, before RUN_ALL_TESTS; googletest then owns the object
// and deletes it, so nothing here may.
SeatKeyboard* const seatKeyboard = static_cast<SeatKeyboard*>(::testing::AddGlobalTestEnvironment(new SeatKeyboard));

} // namespace

TextClient startTextClient(Client kind, const std::string& clipboard, const std::string& name,
                           const std::string& launchedFrom)
{
    TextClient client;
    client.kind = kind;
    if (kind == Client::foot || kind == Client::xterm) {
        // Terminals return early, so clipboard, name and launchedFrom have no effect on them.
        client = korvane_wayland_test::startTerminal(kind);
        // mutter focuses a new window when it maps it: the first F12 arrives once it has.
        EXPECT_EQ(receivedText(client), "") << clientName(kind) << " did not get the focus";
        return client;
    }
    // NO_AT_BRIDGE=0: the GTK client turns GTK's accessibility off unless told otherwise.
    const char* script = kind == Client::gtk    ? KORVANE_X11_TESTS_DIR "/gtk_client.py"
                         : kind == Client::gtk4 ? KORVANE_GNOME_TESTS_DIR "/gtk4_client.py"
                                                : KORVANE_X11_TESTS_DIR "/qt_client.py";
    // env takes the assignments first and then the program, so the same list serves both ways of
    // starting below.
    std::vector<std::string> arguments{kind == Client::qt ? "QT_QPA_PLATFORM=wayland" : "GDK_BACKEND=wayland",
                                       "NO_AT_BRIDGE=0", "/usr/bin/python3", script};
    if (!clipboard.empty())
        arguments.insert(arguments.end(), {"--clipboard", clipboard});
    if (!name.empty())
        arguments.insert(arguments.end(), {"--name", name});
    if (launchedFrom.empty()) {
        client.child = korvane_x11_test::startChild("/usr/bin/env", arguments);
    } else {
        // GLib's launcher names the entry and the process it started, which keeps its id.
        std::string command = "GIO_LAUNCHED_DESKTOP_FILE=" + launchedFrom + " GIO_LAUNCHED_DESKTOP_FILE_PID=$$ exec env";
        // Single quotes keep spaces in an argument together, so no argument may contain one
        // itself.
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        client.child = korvane_x11_test::startChild("/bin/sh", {"-c", command});
    }
    std::optional<std::string> line = korvane_x11_test::readLine(client.child, korvane_x11_test::EVENT_WAIT_MS);
    EXPECT_TRUE(line && line->starts_with("READY ")) << clientName(kind) << " did not start with the focus";
    return client;
}

// pressUsersKey(56, true) sends "press 56"; waiting for DONE keeps successive keys in order. A
// failed ASSERT leaves only this function, and the calling test runs on.
void pressUsersKey(int evdevCode, bool down)
{
    const std::string line = std::string(down ? "press " : "release ") + std::to_string(evdevCode) + "\n";
    ASSERT_EQ(::write(seatKeyboard->child.input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_EQ(korvane_x11_test::readLine(seatKeyboard->child, 60000), "DONE");
}

} // namespace korvane_gnome_test
