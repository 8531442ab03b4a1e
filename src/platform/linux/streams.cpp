// Pauses, the monotonic clock, and whether standard output can still be written; the streams
// themselves are in src/platform/posix.
#include "platform/streams.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "platform/linux/acting.h"

namespace platform {

bool standardOutputGone()
{
    if (standardOutputFailed())
        return true;
    // Asked for no event, poll still reports an error (a pipe whose reader has gone) and a
    // hang-up (a socket or terminal whose other end is closed).
    pollfd entry{STDOUT_FILENO, 0, 0};
    while (::poll(&entry, 1, 0) < 0)
        if (errno != EINTR)
            return false;
    return (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// A pause lets the world move on: what was read of windows is read again after it.
void sleepMicroseconds(std::uint32_t microseconds)
{
    linux_backend::noteActed();
    timespec rest{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

void sleepSeconds(double seconds)
{
    linux_backend::noteActed();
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
