/*
 * Drains two pipes at once with poll, appending what arrives to a string for each, until both have
 * ended, the wait fails or the deadline passes.
 */
#include "output_pipes.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace korvane_test_support {

bool readToEnd(int& outFd, int& errFd, std::string& out, std::string& err,
               std::optional<std::chrono::steady_clock::time_point> deadline)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    bool ended = true;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int timeoutMs = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int ready = poll(fds, 2, timeoutMs);
        // A signal only restarts the loop, which works out the time left afresh.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ended = false;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not just POLLIN: a hangup with no data left must still reach
            // read, whose 0 ends the pipe.
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe goes on alone.
                fds[i].fd = -1;
            } else {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    outFd = errFd = -1;
    return ended;
}

} // namespace korvane_test_support
