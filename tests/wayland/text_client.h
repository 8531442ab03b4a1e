#pragma once
// The clients that the tests under a compositor type into, and what they received: foot and
// xterm (through Xwayland) run cat in raw mode into a file; the GTK 3 text view and the Qt 5
// editor of tests/x11 (and, under mutter, a GTK 4 text view) report their text on a line.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "x_children.h"

namespace korvane_wayland_test {

using korvane_x11_test::Child;
using korvane_x11_test::Outcome;
using korvane_x11_test::runHelper;

enum class Client { foot, gtk, qt, xterm, gtk4 };
const char* clientName(Client client);

struct TextClient {
    Client kind = Client::foot;
    Child child;
    std::string file;         // foot, xterm: where cat writes
    std::size_t consumed = 0; // foot, xterm: bytes of the file already reported
};

// Starts foot (with its options before the command) or xterm running cat into a new file, and
// waits until cat reads; the test fails if it does not. The focus is the caller's to wait for.
TextClient startTerminal(Client kind, const std::vector<std::string>& footOptions = {});
// Presses F12 through the helper and answers the text that the client received since the last
// report; nothing when it does not report within the limit.
std::optional<std::string> receivedText(TextClient& client);
void stopTextClient(TextClient& client);
// The text as the client shows it: a carriage return and line feed pair is one line break,
// which a terminal in raw mode receives as a carriage return.
std::string shownText(const std::string& text, Client client);
// Pastes a text of the clipboard into the focused client, then selects and copies what the
// helper types there: both go through the clipboard.
void expectPasteAndCopy(TextClient& client);
// After a run that was killed while typing the long text, types a plain text and checks what
// the client received: a start of the long text, cut short, then the plain text as it stands
// (no Shift left down turned its keys, no key left down repeats).
void expectNothingHeldAfterKill(TextClient& client, const std::string& longText);

} // namespace korvane_wayland_test
