#pragma once
// Unix sockets as the kernel's socket diagnostics (sock_diag) tell them: each one's peer and the
// bytes that wait unread on it. Nothing signals another process's reads; these answers are how
// the clients' intake and the wait on a client that cannot be asked see them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::linux_backend {

struct UnixSocket {
    std::uint32_t inode = 0;
    std::uint32_t peer = 0;   // the other end's inode; 0 for none
    std::uint8_t state = 0;   // as the kernel reports it (10, TCP_LISTEN, for a listening socket)
    std::uint32_t unread = 0; // bytes waiting to be read
    std::string name;         // its address, or its listener's for an accepted socket (listings only)
};
struct NoSuchSocket {};      // not a Unix socket, or closed since
struct DiagnosticsFailed {}; // the kernel could not be asked
using UnixSocketAnswer = std::variant<UnixSocket, NoSuchSocket, DiagnosticsFailed>;

// A netlink socket for the questions below; -1 when none can be had. The caller closes it.
int openSocketDiagnostics();
// Every Unix socket of the machine; nothing when the kernel cannot be asked. On a desktop these
// are thousands: once the sockets that matter are known, ask for them one by one.
std::optional<std::vector<UnixSocket>> listUnixSockets(int diagnostics);
// One socket, by its inode.
UnixSocketAnswer askUnixSocket(int diagnostics, std::uint32_t inode);

} // namespace platform::linux_backend
