#include "platform/linux/process_idle.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include "platform/linux/acting.h"
#include "platform/linux/socket_holder.h"

namespace platform::linux_backend {
namespace {

constexpr long LOOK_INTERVAL_NS = 500'000;
// Seen idle this many looks in a row: a process that has just read is woken a moment later.
constexpr int IDLE_LOOKS = 2;

std::uint64_t nowUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// A Unix socket as the kernel's socket diagnostics tell it: the bytes that wait unread on it
// and the inode of its peer (0 for none).
struct UnixSocket {
    std::uint32_t unread = 0;
    std::uint32_t peer = 0;
};
struct NotUnix {};
struct Failed {};
using Answer = std::variant<UnixSocket, NotUnix, Failed>;

// Asks about one socket by its inode.
Answer askAbout(int diag, std::uint64_t inode)
{
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_ino = static_cast<std::uint32_t>(inode);
    ask.request.udiag_show = UDIAG_SHOW_RQLEN | UDIAG_SHOW_PEER;
    ask.request.udiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return Failed{};
    alignas(nlmsghdr) char answer[1024];
    ssize_t got;
    do
        got = ::recv(diag, answer, sizeof answer, 0);
    while (got < 0 && errno == EINTR);
    if (got < static_cast<ssize_t>(sizeof(nlmsghdr)))
        return Failed{};
    const auto* message = reinterpret_cast<const nlmsghdr*>(answer);
    if (message->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        // Not a Unix socket (or closed since): nothing of it to wait for.
        return error->error == -ENOENT ? Answer{NotUnix{}} : Answer{Failed{}};
    }
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len > static_cast<std::uint32_t>(got))
        return Failed{};
    const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(message));
    UnixSocket found;
    bool lengthsSeen = false;
    int left = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
    for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type == UNIX_DIAG_RQLEN && RTA_PAYLOAD(attribute) >= sizeof(unix_diag_rqlen)) {
            unix_diag_rqlen lengths{};
            std::memcpy(&lengths, RTA_DATA(attribute), sizeof lengths);
            found.unread = lengths.udiag_rqueue;
            lengthsSeen = true;
        } else if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof found.peer) {
            std::memcpy(&found.peer, RTA_DATA(attribute), sizeof found.peer);
        }
    }
    return lengthsSeen ? Answer{found} : Answer{Failed{}};
}

// Whether nothing waits unread on a socket of the process, nor on its peer: a client that waits
// for a reply sleeps with its own end read empty, while its request may not have been read by
// the server yet. Nothing when the kernel cannot be asked.
std::optional<bool> readEmpty(int diag, std::uint64_t inode)
{
    Answer own = askAbout(diag, inode);
    if (std::holds_alternative<Failed>(own))
        return std::nullopt;
    const auto* socket = std::get_if<UnixSocket>(&own);
    if (!socket)
        return true;
    if (socket->unread > 0)
        return false;
    if (socket->peer == 0)
        return true;
    Answer peer = askAbout(diag, socket->peer);
    if (std::holds_alternative<Failed>(peer))
        return std::nullopt;
    const auto* peerSocket = std::get_if<UnixSocket>(&peer);
    return !peerSocket || peerSocket->unread == 0;
}

// The state letter of the process's main thread; nothing when it cannot be read.
std::optional<char> stateOf(int pid)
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

// One look at the process: whether its main thread sleeps (a stopped or traced process has
// handled nothing), and whether every Unix socket it holds, and each one's peer, is read empty.
struct Look {
    bool asleep = false;
    bool readEmpty = false;
};

std::optional<Look> lookAt(int diag, int pid, const std::vector<std::uint64_t>& sockets)
{
    std::optional<char> state = stateOf(pid);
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

ProcessIdle awaitProcessIdle(int pid, std::uint64_t limitUs, std::uint64_t asleepWaitUs)
{
    if (pid <= 0)
        return ProcessIdle::unknown;
    std::optional<std::vector<std::uint64_t>> sockets = socketsHeldBy(pid);
    if (!sockets || sockets->empty())
        return ProcessIdle::unknown;
    Descriptor diag{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (diag.fd < 0)
        return ProcessIdle::unknown;
    const std::uint64_t start = nowUs();
    // Since when it has had nothing unread, in the looks in a row that found it so.
    std::optional<std::uint64_t> emptySince;
    int idleLooks = 0;
    for (;;) {
        std::optional<Look> look = lookAt(diag.fd, pid, *sockets);
        if (!look)
            return ProcessIdle::unknown;
        const std::uint64_t now = nowUs();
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
        noteActed();
        timespec rest{0, LOOK_INTERVAL_NS};
        while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
        }
    }
}

} // namespace platform::linux_backend
