/*
 * Starts the helper through posix_spawnp with a prepared environment, argument list and set of
 * standard descriptors, then gathers what it wrote and how it ended. startHelper has arrange turn
 * each Stream into a spawn file action and hands back a RunningChild with the pid and this
 * process's pipe ends. finishHelper takes that same object, ends the input, drains both outputs
 * and only then reaps the child. runHelper joins the two for callers with nothing to do in
 * between.
 */
#include "child_process.h"
#include "output_pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

extern char** environ;

namespace korvane_test {
namespace {

bool isOverridden(std::string_view entry, const Environment& environment)
{
    // The inherited DISPLAY is dropped in every case, since startHelper adds an empty one or the
    // caller's.
    if (entry.starts_with("DISPLAY="))
        return true;
    // The "=" keeps a name from matching a longer one: overriding LANG drops LANG=C but leaves
    // LANGUAGE=en.
    for (const auto& [name, value] : environment)
        if (entry.starts_with(name + "="))
            return true;
    return false;
}

// Sets up one descriptor of the child; this process's end of a pipe goes to ours, the child's
// end to close after the start.
bool arrange(posix_spawn_file_actions_t& actions, int fd, const Stream& stream, int& ours, std::vector<int>& childEnds)
{
    switch (stream.kind) {
    case Stream::Kind::inherited:
        return true;
    case Stream::Kind::closed:
        return posix_spawn_file_actions_addclose(&actions, fd) == 0;
    case Stream::Kind::file:
        return posix_spawn_file_actions_addopen(&actions, fd, stream.path.c_str(), fd == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                                0) == 0;
    case Stream::Kind::descriptor:
        return posix_spawn_file_actions_adddup2(&actions, stream.fd, fd) == 0;
    case Stream::Kind::readerGone: {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        close(ends[0]);
        childEnds.push_back(ends[1]);
        return posix_spawn_file_actions_adddup2(&actions, ends[1], fd) == 0;
    }
    case Stream::Kind::pipe: {
        int ends[2];
        // Both ends close on exec, while the copy that adddup2 puts on fd stays open. Otherwise
        // the child would keep a writing end of its own input and never read end of file there.
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        const int childEnd = fd == STDIN_FILENO ? ends[0] : ends[1];
        ours = fd == STDIN_FILENO ? ends[1] : ends[0];
        childEnds.push_back(childEnd);
        return posix_spawn_file_actions_adddup2(&actions, childEnd, fd) == 0;
    }
    }
    return false;
}

} // namespace

RunningChild startHelper(const std::vector<std::string>& arguments, const ChildStreams& streams,
                         const Environment& environment, const std::vector<std::string>& wrapper)
{
    std::vector<std::string> variables;
    if (std::none_of(environment.begin(), environment.end(), [](const auto& variable) { return variable.first == "DISPLAY"; }))
        variables.emplace_back("DISPLAY=");
    for (char** entry = environ; *entry; ++entry)
        if (!isOverridden(*entry, environment))
            variables.emplace_back(*entry);
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    // These pointers lead into the strings of variables, so that vector must not change until the
    // spawn is done.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvStrings = wrapper;
    argvStrings.emplace_back(KORVANE_HELPER_PATH);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    RunningChild child;
    std::vector<int> childEnds;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    bool arranged = arrange(actions, STDIN_FILENO, streams.in, child.in, childEnds) &&
                    arrange(actions, STDOUT_FILENO, streams.out, child.out, childEnds) &&
                    arrange(actions, STDERR_FILENO, streams.err, child.err, childEnds);
    pid_t pid = -1;
    if (arranged && posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        child.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    // Closed even when the spawn failed. While this process held a writing end, finishHelper would
    // never reach the end of the output.
    for (int end : childEnds)
        close(end);
    return child;
}

ChildResult finishHelper(RunningChild& child)
{
    ChildResult result;
    if (child.in >= 0)
        close(child.in);
    child.in = -1;
    // Read before waiting: a child with more output than a pipe holds blocks in write and would
    // never exit.
    korvane_test_support::readToEnd(child.out, child.err, result.out, result.err);
    int status = 0;
    // A pid of -1 means the start failed; waitpid would take it as any child of this process.
    if (child.pid > 0 && waitpid(child.pid, &status, 0) == child.pid) {
        if (WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
    }
    child.pid = -1;
    return result;
}

ChildResult runHelper(const std::vector<std::string>& arguments, const Environment& environment,
                      const std::vector<std::string>& wrapper)
{
    RunningChild child = startHelper(arguments, ChildStreams{}, environment, wrapper);
    return finishHelper(child);
}

} // namespace korvane_test
