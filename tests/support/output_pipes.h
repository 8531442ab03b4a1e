#pragma once
// Reading a child's standard output and standard error to their end.

#include <chrono>
#include <optional>
#include <string>

namespace korvane_test_support {

// Reads both pipes to their end, whichever the child fills first, and closes them; -1 stands
// for no pipe, and both descriptors are -1 afterwards. With a deadline, gives up once it has
// passed and answers false (the pipes are closed all the same).
bool readToEnd(int& outFd, int& errFd, std::string& out, std::string& err,
               std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

} // namespace korvane_test_support
