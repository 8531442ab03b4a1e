// The standard streams through the C library's descriptors (read(2), write(2)), pauses, and the
// monotonic clock.
#include "platform/streams.h"

#import <Foundation/Foundation.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/macos/standard_output.h"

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
            if (errno == EAGAIN) {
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

bool standardOutputGone()
{
    if (outputFailed)
        return true;
    struct stat status;
    if (::fstat(STDOUT_FILENO, &status) != 0)
        return errno == EBADF;
    // Only a pipe or a socket has a reader that can go away; poll does not support devices.
    if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode))
        return false;
    // A pipe whose reader has gone, or a socket that can send no more, reports a hang-up
    // (never together with POLLOUT); a full pipe reports nothing.
    pollfd entry{STDOUT_FILENO, POLLOUT, 0};
    while (::poll(&entry, 1, 0) < 0)
        if (errno != EINTR)
            return false;
    return (entry.revents & (POLLHUP | POLLERR)) != 0;
}

void writeError(std::string_view message)
{
    // One write, so that a reader never sees a message cut by another writer. A message that
    // cannot be written (standard error closed, or a pipe without reader) is dropped.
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
    // read(2) rather than NSFileHandle, which raises on a read error and does not say why.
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
        if (errno == EAGAIN) {
            waitReady(STDIN_FILENO, false);
            continue;
        }
        input.error = std::strerror(errno);
        return input;
    }
}

void sleepMicroseconds(std::uint32_t microseconds) { (void)usleep(static_cast<useconds_t>(microseconds)); }

void sleepSeconds(double seconds) { [NSThread sleepForTimeInterval:seconds]; }

std::uint64_t monotonicMicroseconds()
{
    // Not the wall clock, which the user or time synchronisation may set back or forward; and
    // not CLOCK_UPTIME_RAW, which stops while the Mac sleeps, so that a limit spanning a sleep
    // would end long after its time. CLOCK_MONOTONIC keeps counting during sleep.
    return clock_gettime_nsec_np(CLOCK_MONOTONIC) / 1000u;
}

} // namespace platform

namespace platform::macos {

bool standardOutputWriting() { return outputWriting; }

} // namespace platform::macos
