#include "platform/linux/unix_sockets.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::linux_backend {
namespace {

// NLMSG_OK without its comparison of an unsigned length with a signed one.
bool messageFits(const nlmsghdr* message, int left)
{
    return left >= static_cast<int>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= static_cast<unsigned>(left);
}

bool ask(int diagnostics, std::uint32_t inode, bool all)
{
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST | (all ? NLM_F_DUMP : 0);
    question.request.sdiag_family = AF_UNIX;
    question.request.udiag_show = UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN | (all ? UDIAG_SHOW_NAME : 0);
    if (all) {
        question.request.udiag_states = ~0u;
    } else {
        question.request.udiag_ino = inode;
        question.request.udiag_cookie[0] = INET_DIAG_NOCOOKIE;
        question.request.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(diagnostics, &question, sizeof question, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0;
}

ssize_t receive(int diagnostics, char* buffer, std::size_t size)
{
    ssize_t got = 0;
    do
        got = ::recv(diagnostics, buffer, size, 0);
    while (got < 0 && errno == EINTR);
    return got;
}

UnixSocket parse(const nlmsghdr* message)
{
    const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(message));
    UnixSocket found{socket->udiag_ino, 0, socket->udiag_state, 0, {}};
    int left = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
    for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, left);
         attribute = RTA_NEXT(attribute, left)) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        const std::size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == UNIX_DIAG_NAME) {
            found.name.assign(data, size);
        } else if (attribute->rta_type == UNIX_DIAG_PEER && size >= sizeof found.peer) {
            std::memcpy(&found.peer, data, sizeof found.peer);
        } else if (attribute->rta_type == UNIX_DIAG_RQLEN && size >= sizeof(unix_diag_rqlen)) {
            unix_diag_rqlen lengths{};
            std::memcpy(&lengths, data, sizeof lengths);
            found.unread = lengths.udiag_rqueue;
        }
    }
    return found;
}

bool whole(const nlmsghdr* message) { return message->nlmsg_len >= NLMSG_LENGTH(sizeof(unix_diag_msg)); }

} // namespace

int openSocketDiagnostics() { return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG); }

std::optional<std::vector<UnixSocket>> listUnixSockets(int diagnostics)
{
    if (diagnostics < 0 || !ask(diagnostics, 0, true))
        return std::nullopt;
    std::vector<UnixSocket> sockets;
    alignas(nlmsghdr) static char buffer[32768];
    for (;;) {
        const ssize_t got = receive(diagnostics, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        int left = static_cast<int>(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); messageFits(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE)
                return sockets;
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || !whole(message))
                return std::nullopt;
            sockets.push_back(parse(message));
        }
    }
}

UnixSocketAnswer askUnixSocket(int diagnostics, std::uint32_t inode)
{
    if (diagnostics < 0 || !ask(diagnostics, inode, false))
        return DiagnosticsFailed{};
    alignas(nlmsghdr) char buffer[1024];
    const ssize_t got = receive(diagnostics, buffer, sizeof buffer);
    const auto* message = reinterpret_cast<const nlmsghdr*>(buffer);
    if (got <= 0 || !messageFits(message, static_cast<int>(got)))
        return DiagnosticsFailed{};
    if (message->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        return error->error == -ENOENT ? UnixSocketAnswer{NoSuchSocket{}} : UnixSocketAnswer{DiagnosticsFailed{}};
    }
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || !whole(message))
        return DiagnosticsFailed{};
    UnixSocket found = parse(message);
    if (found.inode != inode)
        return DiagnosticsFailed{};
    return found;
}

} // namespace platform::linux_backend
