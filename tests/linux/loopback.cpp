/*
 * Builds a TCP connection inside one process and forks children that share its descriptors, so
 * that tests can decide which process holds which end. connectLoopback listens, connects and
 * accepts in turn on a single thread, and on a failure closes what it had opened. forkHolder
 * returns once the child has dropped its descriptors and taken its user, and the child then sleeps
 * on a pipe until releaseHolder closes the other end. Descriptors are plain numbers with -1 for
 * none, so the caller must close and release explicitly.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane_test {
namespace {

// Returns the port in host byte order, or 0 when the socket cannot be asked, which the caller
// treats as a failure for the client.
std::uint16_t localPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

} // namespace

std::optional<Loopback> connectLoopback(int family, std::uint16_t clientPort, std::uint16_t serverPort)
{
    Loopback loopback;
    sockaddr_storage address{};
    socklen_t length = 0;
    // One address serves both binds and the connect; only its port is changed between them.
    auto setPort = [&](std::uint16_t port) {
        if (family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
        else
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
    };
    if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    setPort(serverPort);
    loopback.listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (loopback.listener < 0 || bind(loopback.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(loopback.listener, 4) != 0) {
        closeLoopback(loopback);
        return std::nullopt;
    }
    // With a requested port of 0 the kernel picks one at bind, so the real number is read back for
    // the connect below.
    loopback.serverPort = localPort(loopback.listener);
    loopback.client = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (loopback.client < 0) {
        closeLoopback(loopback);
        return std::nullopt;
    }
    if (clientPort != 0) {
        setPort(clientPort);
        if (bind(loopback.client, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            closeLoopback(loopback);
            return std::nullopt;
        }
    }
    setPort(loopback.serverPort);
    // The kernel completes the handshake from the listen queue, so this returns before accept4 is
    // called and no second thread is needed.
    if (connect(loopback.client, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        closeLoopback(loopback);
        return std::nullopt;
    }
    loopback.server = accept4(loopback.listener, nullptr, nullptr, SOCK_CLOEXEC);
    loopback.clientPort = localPort(loopback.client);
    if (loopback.server < 0 || loopback.clientPort == 0) {
        closeLoopback(loopback);
        return std::nullopt;
    }
    return loopback;
}

void closeLoopback(Loopback& loopback)
{
    // Setting each descriptor to -1 lets this run on a half-built connection, or twice on the same
    // one.
    for (int* fd : {&loopback.client, &loopback.server, &loopback.listener}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

Holder forkHolder(std::initializer_list<int> drop, std::optional<uid_t> effectiveUser)
{
    int ends[2];
    int ready[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    if (pipe2(ready, O_CLOEXEC) != 0) {
        close(ends[0]);
        close(ends[1]);
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd : drop)
            close(fd);
        // The child must give up its own copy of the write end, or the read below would never see
        // the end of the pipe.
        close(ends[1]);
        close(ready[0]);
        if (effectiveUser && seteuid(*effectiveUser) != 0)
            _exit(1);
        char byte = 0;
        // The byte tells the parent that the descriptors are dropped and the user is set. A child
        // that exits earlier sends nothing, and the parent's read returns 0.
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        close(ready[1]);
        while (read(ends[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ends[0]);
    // While the parent held this end too, its read would wait forever for a child that died
    // without writing.
    close(ready[1]);
    char byte = 0;
    bool started = pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    Holder holder{pid, ends[1]};
    if (!started) {
        releaseHolder(holder);
        return {};
    }
    return holder;
}

void releaseHolder(Holder& holder)
{
    // The pipe is closed before the wait, since the child ends only when its read finds no writer
    // left.
    if (holder.release >= 0)
        close(holder.release);
    if (holder.pid > 0)
        waitpid(holder.pid, nullptr, 0);
    holder = {};
}

} // namespace korvane_test
