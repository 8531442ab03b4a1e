#pragma once
// The TCP sockets of this network namespace, from the kernel's socket diagnostics, else from
// /proc/net/tcp and /proc/net/tcp6.

#include <cstdint>
#include <optional>

namespace platform::linux_backend {

struct TcpPorts {
    std::uint16_t local = 0;
    std::uint16_t remote = 0;
};

// The ports of the TCP socket with that inode; nothing when it is no TCP socket of this
// namespace. Reads all sockets once if what is kept does not tell.
std::optional<TcpPorts> tcpSocketPorts(std::uint64_t inode);
// Looks up anew how many distinct TCP sockets that a descriptor may hold (inode not 0) have
// these local and remote ports; nothing when the sockets cannot be listed. Drops what was kept
// and keeps the sockets found, so that descriptor queries of a lookup that follows see the
// same sockets.
std::optional<int> findTcpSocketsWithPorts(std::uint16_t localPort, std::uint16_t remotePort);

} // namespace platform::linux_backend
