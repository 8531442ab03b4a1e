#pragma once
// What the tests under the Wayland compositors share to read what a client received: a
// terminal that runs cat into a file, or a test client that reports its text.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "x_children.h"

namespace korvane_wayland_test {

// Waits for the condition, checked every 50 ms, up to korvane_x11_test::EVENT_WAIT_MS.
bool awaitCondition(const std::function<bool()>& condition);
std::string readFile(const std::string& path);
// The bytes the terminal wrote to the file after consumed and before the next F12 (which the
// caller has sent), moving consumed past the F12; nothing when no F12 comes within the limit.
std::optional<std::string> textBeforeF12(const std::string& file, std::size_t& consumed);
// What a client received before the F12 that the caller has sent: a terminal's bytes from its
// file, else the text of the client's next TEXT line.
std::optional<std::string> receivedBeforeF12(korvane_x11_test::Child& child, bool terminal, const std::string& file,
                                             std::size_t& consumed);
// Stops the client and removes the file its terminal wrote, if any.
void stopClient(korvane_x11_test::Child& child, const std::string& file);
// The output of a shell command, read to its end.
std::string commandOutput(const std::string& command);
// The clipboard's text, as wl-paste reads it.
std::string clipboardText();

} // namespace korvane_wayland_test
