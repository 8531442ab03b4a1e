#pragma once
// What the tests under KWin share: the helper trusted through a desktop entry, real clients that
// report the text they receive, KWin's active window and layouts.

#include <optional>
#include <string>

#include "terminal_text.h"
#include "x_children.h"

namespace korvane_kde_test {

using korvane_x11_test::Child;
using korvane_x11_test::Outcome;
using korvane_x11_test::runHelper;

// The GTK 3 text view and the Qt 5 editor of tests/x11 as Wayland clients; xterm running cat
// in raw mode into a file, through Xwayland.
enum class Client { gtk, qt, xterm };
const char* clientName(Client client);

struct TextClient {
    Client kind = Client::qt;
    Child child;
    std::string file;          // xterm: where cat writes
    std::size_t consumed = 0;  // xterm: bytes of the file already reported
};

// Starts the client and waits until KWin has made it the active window; the test fails if not.
// xterm takes the X class of another application, to stand in for it.
TextClient startTextClient(Client kind, const std::string& clipboard = {}, const std::string& xClass = {});
// Presses F12 through the helper and answers the text that the client received since the last
// report; nothing when it does not report within the limit.
std::optional<std::string> receivedText(TextClient& client);
void stopTextClient(TextClient& client);

// The process of KWin's active window, as the STATE line of a run that posts nothing names it.
std::optional<int> activePid();
// Writes a desktop entry that lists the interfaces for the program (tests/kde/with-kwin).
void trust(const std::string& program, const std::string& interfaces);
// Gives KWin these layouts ("de", "us,ru") as the user's settings would, switches to the one
// at group, and waits until the helper reads it in effect.
void setLayouts(const std::string& layouts, unsigned group = 0);
using korvane_wayland_test::clipboardText;
using korvane_wayland_test::commandOutput;

} // namespace korvane_kde_test
