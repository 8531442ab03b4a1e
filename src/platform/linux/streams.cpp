#include "platform/streams.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/linux/standard_output.h"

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

// Waits until a descriptor that was made non-blocking by whoever shares it can take more.
void waitWritable(int fd)
{
    pollfd entry{fd, POLLOUT, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

} // namespace

void prepareStandardStreams()
{
    // In ascending order, so that each /dev/null lands on the descriptor it stands in for.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            openNullAs(fd);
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
                waitWritable(STDOUT_FILENO);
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
    // Asked for no event, poll still reports an error (a pipe whose reader has gone) and a
    // hang-up (a socket or terminal whose other end is closed).
    pollfd entry{STDOUT_FILENO, 0, 0};
    while (::poll(&entry, 1, 0) < 0)
        if (errno != EINTR)
            return false;
    return (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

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
            pollfd entry{STDIN_FILENO, POLLIN, 0};
            while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
            }
            continue;
        }
        input.error = std::strerror(errno);
        return input;
    }
}

void sleepMicroseconds(std::uint32_t microseconds)
{
    timespec rest{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

void sleepSeconds(double seconds)
{
    if (!(seconds > 0))
        return;
    timespec rest{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

std::uint64_t monotonicMicroseconds()
{
    timespec now{};
    // Counts the time the machine sleeps too, so that a time limit spanning a sleep still ends on time.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

} // namespace platform

namespace platform::linux_backend {

bool standardOutputWriting() { return outputWriting; }

} // namespace platform::linux_backend
