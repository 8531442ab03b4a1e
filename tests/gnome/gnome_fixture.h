#pragma once
// What the tests under headless mutter share: real clients that report the text they receive,
// the user's keyboard on the seat, and runs of the helper.

#include <optional>
#include <string>

#include "terminal_text.h"
#include "text_client.h"

namespace korvane_gnome_test {

using korvane_wayland_test::Child;
using korvane_wayland_test::clientName;
using korvane_wayland_test::Client;
using korvane_wayland_test::clipboardText;
using korvane_wayland_test::expectNothingHeldAfterKill;
using korvane_wayland_test::expectPasteAndCopy;
using korvane_wayland_test::Outcome;
using korvane_wayland_test::receivedText;
using korvane_wayland_test::runHelper;
using korvane_wayland_test::shownText;
using korvane_wayland_test::stopTextClient;
using korvane_wayland_test::TextClient;

// Starts the client and waits until it has the keyboard focus (its first F12 has arrived).
// The GTK 4 client takes the name of another application, or is started as GLib starts the
// program of a desktop entry (launchedFrom: the entry's path), to stand in for it.
TextClient startTextClient(Client kind, const std::string& clipboard = {}, const std::string& name = {},
                           const std::string& launchedFrom = {});

// The user's keyboard on the seat (a remote-desktop session of its own), started for the whole
// test program unless KORVANE_GNOME_SEAT_KEYBOARD=0; presses and lets go of keys as the user.
void pressUsersKey(int evdevCode, bool down);

} // namespace korvane_gnome_test
