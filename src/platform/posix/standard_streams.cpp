// The standard streams through the C library's descriptors, shared by the Linux and the macOS
// backends: read(2) and write(2) rather than stdio or NSFileHandle, so that every failure is
// known where it happens, with its reason, and nothing waits in a buffer for the exit to flush.
#include "platform/streams.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "platform/posix/standard_output.h"

namespace platform {
namespace {

// Shared with the end-of-input watcher of --hotkeys, which runs on its own thread.
std::atomic<bool> outputFailed{false};
std::atomic<bool> outputWriting{false};

// Opens /dev/null as the descriptor, which must be the lowest closed one.
void openNullAs(int fd)
{
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

// Waits until a descriptor that whoever shares it made non-blocking can be read or written.
// select, not poll: poll on macOS does not support devices such as terminals.
void waitReady(int fd, bool forWriting)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    while (::select(fd + 1, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, nullptr) < 0 &&
           errno == EINTR) {
        FD_ZERO(&set);
        FD_SET(fd, &set);
    }
}

} // namespace

void prepareStandardStreams()
{
    // In ascending order, so that each /dev/null lands on the descriptor it stands in for.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            openNullAs(fd);
    // The default action of SIGPIPE ends the process at the first write to a pipe whose reader
    // has gone, before the write can report EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

void makeStdoutLineBuffered() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

bool printLine(std::string_view line)
{
    // Written with write(2), not through the C library's buffer: a failure is known at this
    // line, and nothing is left in a buffer that the exit would try, and maybe block, to flush.
    std::string item(line);
    item.push_back('\n');
    outputWriting = true;
    const char* data = item.data();
    std::size_t left = item.size();
    bool whole = !outputFailed;
    while (whole && left > 0) {
        ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitReady(STDOUT_FILENO, true);
                continue;
            }
            whole = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (!whole)
        outputFailed = true;
    outputWriting = false;
    return whole;
}

bool standardOutputFailed() { return outputFailed; }

void writeError(std::string_view message)
{
    // One write, so that a reader never sees a message cut by another writer.
    const char* data = message.data();
    std::size_t left = message.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

StandardInput readStandardInput()
{
    StandardInput input;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) {
            input.bytes.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0)
            return input;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A non-blocking descriptor shared with the writer: wait for more.
            waitReady(STDIN_FILENO, false);
            continue;
        }
        input.error = std::strerror(errno);
        return input;
    }
}

} // namespace platform

namespace platform::posix {

bool standardOutputWriting() { return outputWriting; }

} // namespace platform::posix
