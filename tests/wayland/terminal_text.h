#pragma once
// What the tests under both compositors share to read a terminal that runs cat into a file.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace korvane_wayland_test {

// Waits up to 30 s (a loaded machine starts clients slowly) for the condition.
bool awaitCondition(const std::function<bool()>& condition);
std::string readFile(const std::string& path);
// The bytes the terminal wrote to the file after consumed and before the next F12 (which the
// caller has sent), moving consumed past the F12; nothing when no F12 comes within the limit.
std::optional<std::string> textBeforeF12(const std::string& file, std::size_t& consumed);

} // namespace korvane_wayland_test
