#pragma once
// The TCP sockets of this network namespace, as /proc/net/tcp and /proc/net/tcp6 list them.

#include <cstdint>
#include <optional>

namespace platform::linux_backend {

struct TcpPorts {
    std::uint16_t local = 0;
    std::uint16_t remote = 0;
};

// Reads both tables anew and keeps them for the queries below until the next reading.
// False when neither table could be read.
bool readTcpSockets();
// The ports of the TCP socket with that inode; nothing when the kept tables do not list it.
// Reads the tables once if they have not been read yet.
std::optional<TcpPorts> tcpSocketPorts(std::uint64_t inode);
// Whether the kept tables list a socket held open by some descriptor (inode not 0) with these
// local and remote ports; true when the tables could not be read.
bool tcpSocketWithPortsHeld(std::uint16_t localPort, std::uint16_t remotePort);

} // namespace platform::linux_backend
