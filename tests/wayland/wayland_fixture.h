#pragma once
// What the tests under a headless compositor share: real clients that report the text they
// receive, the compositor's focus, and runs of the helper.

#include <cstdint>
#include <optional>
#include <string>

#include "x_children.h"

namespace korvane_wayland_test {

using korvane_x11_test::Child;
using korvane_x11_test::Outcome;
using korvane_x11_test::runHelper;

// foot and xterm (through Xwayland) run cat in raw mode into a file; the GTK 3 text view and
// the Qt 5 editor of tests/x11 run as Wayland clients.
enum class Client { foot, gtk, qt, xterm };
const char* clientName(Client client);

struct TextClient {
    Client kind = Client::foot;
    Child child;
    std::string file;         // foot, xterm: where cat writes
    std::size_t consumed = 0; // foot, xterm: bytes of the file already reported
};

// Starts the client and waits until it has the keyboard focus; the test fails if it does not.
// foot takes an app id of another application, to stand in for it.
TextClient startTextClient(Client kind, const std::string& clipboard = {}, const std::string& appId = {});
// Presses F12 through the helper and answers the text that the client received since the last
// report; nothing when it does not report within the limit.
std::optional<std::string> receivedText(TextClient& client);
void stopTextClient(TextClient& client);

// A keyboard of the user's on the seat (the test program starts one for all its tests).
void startSeatKeyboard(Child& keyboard);
void stopSeatKeyboard(Child& keyboard);
// Takes the test program's keyboard of the user's off the seat, and puts it back.
void takeUsersKeyboardOff();
void putUsersKeyboardBack();

// The process id of the window that the compositor has focused (sway's IPC).
std::optional<int> focusedPid();
// The container id of the focused window (what [con_id=N] takes).
std::optional<std::int64_t> focusedWindowId();

// The text as the client shows it: a carriage return and line feed pair is one line break,
// which a terminal in raw mode receives as a carriage return.
std::string shownText(const std::string& text, Client client);

} // namespace korvane_wayland_test
