// Pauses, the monotonic clock, and whether standard output can still be written; the streams
// themselves are in src/platform/posix.
#include "platform/streams.h"

#import <Foundation/Foundation.h>

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool standardOutputGone()
{
    if (standardOutputFailed())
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
