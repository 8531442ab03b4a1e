#pragma once
// Child processes of the X tests: the helper and the recording client, with pipes to talk to.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvane_x11_test {

struct Child {
    pid_t pid = -1;
    int input = -1;  // its standard input
    int output = -1; // its standard output
    int errors = -1; // its standard error
    std::string pending; // output read but not yet taken as lines
};

// Starts a program with these arguments; DISPLAY is passed on, or emptied when noDisplay.
Child startChild(const std::string& program, const std::vector<std::string>& arguments, bool noDisplay = false);
// The next line of the child's standard output, without its newline; nothing when none
// arrives within the time limit or the output has ended.
std::optional<std::string> readLine(Child& child, int timeoutMs);
// Closes the child's standard input.
void closeInput(Child& child);
// Asks the child to end (SIGTERM) and waits for it; one that has not ended within a minute is
// killed.
void stopChild(Child& child);

// How long a test waits for what must come (a line, a window, the focus, typed text): far
// beyond any slow machine, so that only a hang reaches it; a wait ends at its event.
constexpr int EVENT_WAIT_MS = 300000;

struct Outcome {
    int status = -1; // exit status; -1 when the child did not exit normally
    std::string out;
    std::string err;
};
// Writes the input, closes it, reads everything and waits for the end.
Outcome finishChild(Child& child, const std::string& input = {});
// Runs the helper to its end with these arguments and this standard input.
Outcome runHelper(const std::vector<std::string>& arguments, const std::string& input = {}, bool noDisplay = false);

// The bytes that a test client reports as hex digits ("-" for none).
std::string unhex(const std::string& hex);

} // namespace korvane_x11_test
