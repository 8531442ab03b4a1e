#pragma once
// What the tests under headless mutter share: real clients that report the text they receive,
// the user's keyboard on the seat, and runs of the helper.

#include <optional>
#include <string>

#include "x_children.h"

namespace korvane_gnome_test {

using korvane_x11_test::Child;
using korvane_x11_test::Outcome;
using korvane_x11_test::runHelper;

// foot and xterm (through Xwayland) run cat in raw mode into a file; the GTK 3 text view and
// the Qt 5 editor of tests/x11 and a GTK 4 text view run as Wayland clients with accessibility on.
enum class Client { foot, gtk, qt, xterm, gtk4 };
const char* clientName(Client client);

struct TextClient {
    Client kind = Client::foot;
    Child child;
    std::string file;         // foot, xterm: where cat writes
    std::size_t consumed = 0; // foot, xterm: bytes of the file already reported
};

// Starts the client and waits until it has the keyboard focus (its first F12 has arrived).
// The GTK 4 client takes the name of another application, or is started as GLib starts the
// program of a desktop entry (launchedFrom: the entry's path), to stand in for it.
TextClient startTextClient(Client kind, const std::string& clipboard = {}, const std::string& name = {},
                           const std::string& launchedFrom = {});
// Presses F12 through the helper and answers the text that the client received since the last
// report; nothing when it does not report within the limit.
std::optional<std::string> receivedText(TextClient& client);
void stopTextClient(TextClient& client);
// The text as the client shows it: a carriage return and line feed pair is one line break,
// which a terminal in raw mode receives as a carriage return.
std::string shownText(const std::string& text, Client client);

// The user's keyboard on the seat (a remote-desktop session of its own), started for the whole
// test program unless KORVANE_GNOME_SEAT_KEYBOARD=0; presses and lets go of keys as the user.
void pressUsersKey(int evdevCode, bool down);
// The clipboard's text, as wl-paste reads it.
std::string clipboardText();

} // namespace korvane_gnome_test
