#include "platform/linux/process_idle.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

#include "platform/linux/socket_holder.h"
#include "platform/linux/unix_sockets.h"
#include "platform/streams.h"

namespace platform::linux_backend {
namespace {

constexpr std::uint32_t LOOK_INTERVAL_US = 500;
// Seen idle this many looks in a row: a process that has just read is woken a moment later.
constexpr int IDLE_LOOKS = 2;

// Whether nothing waits unread on a socket of the process, nor on its peer: a client that waits
// for a reply sleeps with its own end read empty, while its request may not have been read by
// the server yet. Nothing when the kernel cannot be asked.
std::optional<bool> readEmpty(int diag, std::uint64_t inode)
{
    UnixSocketAnswer own = askUnixSocket(diag, static_cast<std::uint32_t>(inode));
    if (std::holds_alternative<DiagnosticsFailed>(own))
        return std::nullopt;
    const auto* socket = std::get_if<UnixSocket>(&own);
    if (!socket)
        return true;
    if (socket->unread > 0)
        return false;
    if (socket->peer == 0)
        return true;
    UnixSocketAnswer peer = askUnixSocket(diag, socket->peer);
    if (std::holds_alternative<DiagnosticsFailed>(peer))
        return std::nullopt;
    const auto* peerSocket = std::get_if<UnixSocket>(&peer);
    return !peerSocket || peerSocket->unread == 0;
}

// One look at the process: whether its main thread sleeps (a stopped or traced process has
// handled nothing), and whether every Unix socket it holds, and each one's peer, is read empty.
struct Look {
    bool asleep = false;
    bool readEmpty = false;
};

std::optional<Look> lookAt(int diag, int pid, const std::vector<std::uint64_t>& sockets)
{
    std::optional<char> state = processState(pid);
    if (!state)
        return std::nullopt;
    Look look{*state == 'S', true};
    for (std::uint64_t inode : sockets) {
        std::optional<bool> empty = readEmpty(diag, inode);
        if (!empty)
            return std::nullopt;
        if (!*empty) {
            look.readEmpty = false;
            break;
        }
    }
    return look;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::optional<char> processState(int pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    char stat[512];
    const ssize_t length = ::read(file, stat, sizeof stat - 1);
    ::close(file);
    if (length <= 0)
        return std::nullopt;
    // The state follows the command name, which is in parentheses and may hold any byte.
    const std::string_view text(stat, static_cast<std::size_t>(length));
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size())
        return std::nullopt;
    return text[close + 2];
}

ProcessIdle awaitProcessIdle(int pid, std::uint64_t limitUs, std::uint64_t asleepWaitUs)
{
    if (pid <= 0)
        return ProcessIdle::unknown;
    std::optional<std::vector<std::uint64_t>> sockets = socketsHeldBy(pid);
    if (!sockets || sockets->empty())
        return ProcessIdle::unknown;
    Descriptor diag{openSocketDiagnostics()};
    if (diag.fd < 0)
        return ProcessIdle::unknown;
    const std::uint64_t start = monotonicMicroseconds();
    // Since when it has had nothing unread, in the looks in a row that found it so.
    std::optional<std::uint64_t> emptySince;
    int idleLooks = 0;
    for (;;) {
        std::optional<Look> look = lookAt(diag.fd, pid, *sockets);
        if (!look)
            return ProcessIdle::unknown;
        const std::uint64_t now = monotonicMicroseconds();
        if (!look->readEmpty)
            emptySince.reset();
        else if (!emptySince)
            emptySince = now;
        const bool idle = look->readEmpty && (look->asleep || now - *emptySince >= asleepWaitUs);
        idleLooks = idle ? idleLooks + 1 : 0;
        if (idleLooks >= IDLE_LOOKS)
            return ProcessIdle::idle;
        if (now - start >= limitUs)
            return ProcessIdle::busy;
        sleepMicroseconds(LOOK_INTERVAL_US);
    }
}

} // namespace platform::linux_backend
