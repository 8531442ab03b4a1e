// The argument checks of the real executable, run as a process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

// Spawns the helper executable for each case and compares its exit status and the exact text of
// its two output streams. runHelper puts the streams on pipes, starts the child, reads each pipe
// to its end through drain and then reaps the child; the tests judge the Outcome it returns. The
// writing ends must be closed in this process before the reading starts.
extern char** environ;

namespace {

// A status of -1 stands for a child that did not exit by itself, such as one ended by a signal.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Takes over the descriptor: reads until end of file or an error, then closes it. End of file
// comes only once no process holds the writing end.
std::string drain(int fd)
{
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

Outcome runHelper(const std::vector<std::string>& arguments)
{
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // The pointers refer to the caller's strings, which outlive the spawn; an empty argument is
    // passed on as an empty string.
    std::vector<char*> argv{const_cast<char*>(KORVANE_HELPER_PATH)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // No display: the commands that parse must not reach a real X server.
    std::vector<char*> environment;
    // The comparison is anchored at the start, so DISPLAY=:0 is dropped while WAYLAND_DISPLAY=x
    // stays.
    for (char** variable = environ; *variable; ++variable)
        if (std::string_view(*variable).substr(0, 8) != "DISPLAY=")
            environment.push_back(*variable);
    environment.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, KORVANE_HELPER_PATH, &actions, nullptr, argv.data(), environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // If this process kept its copies of the writing ends, drain would never see end of file.
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    // Reading comes before waitpid, since a child stuck on a full pipe would never exit.
    outcome.out = drain(out[0]);
    outcome.err = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(ExecutableArguments, UsageAndMessagesOnStandardErrorWithStatusOne)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // No arguments at all and one empty argument get different answers; 65536 is one past the
    // largest 16-bit port, and 5x has text after its number.
    const Case cases[] = {
        {{},
         "usage: korvane-dictation-helper --paste|--copy|--type|--frontmost|--watch-release <accelerator>"
         "|--hotkeys <accelerator>...|--send-chord <accelerator|sleep:ms>...|--key-positions <character>..."
         "|--peer <client port> <server port>|--window-spaces <window number>\n"},
        {{""}, "unknown command: \n"},
        {{"--Paste", "x"}, "unknown command: --Paste\n"},
        {{"--watch-release"}, "--watch-release needs an accelerator\n"},
        {{"--hotkeys"}, "--hotkeys needs at least one accelerator\n"},
        {{"--send-chord"}, "--send-chord needs at least one accelerator\n"},
        {{"--peer", "1"}, "--peer needs a client port and a server port\n"},
        {{"--peer", "1", "65536"}, "--peer needs a client port and a server port\n"},
        {{"--window-spaces", "5x"}, "--window-spaces needs a window number\n"},
    };
    for (const Case& c : cases) {
        Outcome outcome = runHelper(c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.err;
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(ExecutableArguments, VersionAndHelpGoToStandardOutputWithStatusZero)
{
    Outcome version = runHelper({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // regex_match must cover the whole output: one line with its newline and nothing after it.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("korvane-dictation-helper [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;

    Outcome help = runHelper({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out,
              "usage: korvane-dictation-helper --paste|--copy|--type|--frontmost|--watch-release <accelerator>"
              "|--hotkeys <accelerator>...|--send-chord <accelerator|sleep:ms>...|--key-positions <character>..."
              "|--peer <client port> <server port>|--window-spaces <window number>\n");
}

TEST(ExecutableArguments, NumbersInEveryAcceptedFormReachTheirCommand)
{
    // The lookups themselves find nothing here (status 1; with no window system,
    // --window-spaces says so), but no argument message is written.
    const std::vector<std::string> cases[] = {
        {"--peer", "+80", "0443"},
        {"--peer", "-0", "65535", "extra"},
        {"--window-spaces", "-5"},
        {"--window-spaces", "-9223372036854775808"},
        {"--window-spaces", "+0009223372036854775807"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        Outcome outcome = runHelper(arguments);
        // The argument messages of both commands contain the word "needs". The forms cover a plus
        // sign, leading zeros, minus zero, an ignored extra argument and both ends of the signed
        // 64-bit range.
        EXPECT_EQ(outcome.err.find("needs"), std::string::npos) << arguments[1] << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << arguments[1];
    }
}

} // namespace
