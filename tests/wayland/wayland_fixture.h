#pragma once
// What the tests under a headless compositor share: real clients that report the text they
// receive, the compositor's focus, and runs of the helper.

#include <cstdint>
#include <optional>
#include <string>

#include "text_client.h"

namespace korvane_wayland_test {

// Starts the client and waits until it has the keyboard focus; the test fails if it does not.
// foot takes an app id of another application, to stand in for it.
TextClient startTextClient(Client kind, const std::string& clipboard = {}, const std::string& appId = {});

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

} // namespace korvane_wayland_test
