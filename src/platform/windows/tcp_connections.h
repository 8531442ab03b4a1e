#pragma once
// The system's TCP connections with their owning processes (GetExtendedTcpTable), IPv4 and
// IPv6, read once per run.

#include <cstdint>
#include <vector>

namespace platform::windows {

struct TcpConnection {
    std::uint32_t ownerPid = 0;
    std::uint16_t localPort = 0;  // host byte order
    std::uint16_t remotePort = 0; // host byte order
    std::uint64_t id = 0;         // distinct for distinct connections of one reading
};

// The connections, read at the first call; empty when the tables cannot be read.
const std::vector<TcpConnection>& tcpConnections();

} // namespace platform::windows
