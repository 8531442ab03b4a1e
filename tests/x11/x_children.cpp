/*
 * Spawns programs with pipes on their three standard streams and talks to them through a Child,
 * which holds the process id, the parent's pipe ends and output already read. After startChild, a
 * test either reads lines with readLine and ends the process with stopChild, or has finishChild
 * feed it, collect its output and wait, as runHelper does. Both endings close the input and reset
 * the pid to -1.
 */
#include "x_children.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "output_pipes.h"

extern char** environ;

namespace korvane_x11_test {

Child startChild(const std::string& program, const std::vector<std::string>& arguments, bool noDisplay)
{
    // The strings are complete before pointers to them are taken, because a growing vector would
    // move them and leave envp dangling. argv below is built the same way.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
        if (!(noDisplay && std::strncmp(*entry, "DISPLAY=", 8) == 0))
            variables.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    Child child;
    // Close-on-exec keeps the parent's ends out of the child, which would not see its input end
    // while holding a write end itself. The dup2 actions clear the flag on the copies.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With its own copy of a write end open, the parent would not see end of file after the child
    // exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    child.input = in[1];
    child.output = out[0];
    child.errors = err[0];
    // Writing to a child that has ended now fails instead of ending the test process;
    // finishChild's write loop relies on that.
    signal(SIGPIPE, SIG_IGN);
    return child;
}

std::optional<std::string> readLine(Child& child, int timeoutMs)
{
    for (;;) {
        // Buffered text is served first: with "a\nb" pending, "a" is returned and "b" stays for
        // the next call.
        std::size_t newline = child.pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = child.pending.substr(0, newline);
            child.pending.erase(0, newline + 1);
            return line;
        }
        if (child.output < 0)
            return std::nullopt;
        pollfd fd{child.output, POLLIN, 0};
        int ready = poll(&fd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t got = read(child.output, buffer, sizeof buffer);
        // End of file and errors both mark the output as ended; the next round then returns
        // nothing.
        if (got <= 0) {
            close(child.output);
            child.output = -1;
            continue;
        }
        child.pending.append(buffer, static_cast<std::size_t>(got));
    }
}

void closeInput(Child& child)
{
    if (child.input >= 0)
        close(child.input);
    child.input = -1;
}

void stopChild(Child& child)
{
    closeInput(child);
    if (child.pid > 0) {
        // A client asked to end may not: Chromium's reader once stayed in its DevTools read after
        // SIGTERM, beside busy loops, and the suite waited for it until it was killed by hand. So
        // it has a minute to end, then it is killed (a browser left behind dies with the X server).
        kill(child.pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(child.pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child.pid, SIGKILL);
                waitpid(child.pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // With the pid cleared, a second call sends no signal to a number the system may have
        // given to another process.
        child.pid = -1;
    }
    for (int* fd : {&child.output, &child.errors})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

Outcome finishChild(Child& child, const std::string& input)
{
    Outcome outcome;
    std::size_t written = 0;
    while (child.input >= 0 && written < input.size()) {
        ssize_t put = write(child.input, input.data() + written, input.size() - written);
        if (put <= 0)
            break;
        written += static_cast<std::size_t>(put);
    }
    closeInput(child);
    // Bytes that readLine took from the pipe but did not hand out come before what is still to be
    // read.
    outcome.out = child.pending;
    child.pending.clear();
    korvane_test_support::readToEnd(child.output, child.errors, outcome.out, outcome.err);
    int status = 0;
    // A child ended by a signal leaves the status at its default of -1.
    if (child.pid > 0 && waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    child.pid = -1;
    return outcome;
}

Outcome runHelper(const std::vector<std::string>& arguments, const std::string& input, bool noDisplay)
{
    Child child = startChild(KORVANE_HELPER_PATH, arguments, noDisplay);
    return finishChild(child, input);
}

std::string unhex(const std::string& hex)
{
    if (hex == "-")
        return {};
    std::string bytes;
    // Two digits make a byte: "4869" gives 0x48 and 0x69, "Hi". A digit left over at the end is
    // ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace korvane_x11_test
