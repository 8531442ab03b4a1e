#pragma once
// Runs the built helper as a child process and collects what it answers.

#include <string>
#include <utility>
#include <vector>

namespace korvane_test {

struct ChildResult {
    int status = -1; // exit status; -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs the helper with these arguments, with the given variables set on top of this process's
// environment, and DISPLAY empty unless given; under the wrapper command when there is one.
ChildResult runHelper(const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      const std::vector<std::string>& wrapper = {});

} // namespace korvane_test
