/*
 * Builds one flat list out of the IPv4 and IPv6 tables. The first call of tcpConnections runs
 * readConnections, which fetches each table through readTable, leaves out listening sockets and
 * turns the ports to host byte order. The result is a static that later calls return unchanged, so
 * callers may keep pointers into it, but connections opened afterwards do not show up. A family
 * whose table cannot be read adds no rows and does not stop the other.
 */
#include "platform/windows/tcp_connections.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <optional>

#include "platform/windows/system_libraries.h"

namespace platform::windows {
namespace {

// Reads one table, growing the buffer while the table grows between the size query and the read.
std::optional<std::vector<unsigned char>> readTable(ULONG family)
{
    auto* readTcpTable = systemFunction(L"iphlpapi.dll", "GetExtendedTcpTable", &GetExtendedTcpTable);
    if (!readTcpTable)
        return std::nullopt;
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    // The first pass has no buffer and a size of 0, so it only learns the size needed. The
    // attempts are limited so that a table that keeps growing cannot hold the loop forever.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const DWORD result = readTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                                 TCP_TABLE_OWNER_PID_ALL, 0);
        if (result == NO_ERROR)
            return buffer;
        if (result != ERROR_INSUFFICIENT_BUFFER)
            return std::nullopt;
        // The extra 4096 bytes leave room for rows added before the next read: a reported size of
        // 1000 gives a buffer of 5096, and that whole size is passed on.
        buffer.resize(size + 4096);
        size = static_cast<DWORD>(buffer.size());
    }
    return std::nullopt;
}

// The port of a row, which holds it in network byte order in its low 16 bits.
std::uint16_t hostPort(DWORD networkPort) { return static_cast<std::uint16_t>((networkPort >> 8 & 0xFF) | (networkPort & 0xFF) << 8); }

std::vector<TcpConnection> readConnections()
{
    std::vector<TcpConnection> connections;
    std::uint64_t next = 1;
    if (std::optional<std::vector<unsigned char>> table = readTable(AF_INET); table && !table->empty()) {
        const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table->data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = rows->table[i];
            if (row.dwState != MIB_TCP_STATE_LISTEN)
                connections.push_back({row.dwOwningPid, hostPort(row.dwLocalPort), hostPort(row.dwRemotePort), next});
            // Listening rows use up a number too, and the IPv6 loop counts on from here. Three
            // IPv4 rows of which the second listens give ids 1 and 3, and the first IPv6 row is 4.
            ++next;
        }
    }
    if (std::optional<std::vector<unsigned char>> table = readTable(AF_INET6); table && !table->empty()) {
        const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table->data());
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = rows->table[i];
            if (row.dwState != MIB_TCP_STATE_LISTEN)
                connections.push_back({row.dwOwningPid, hostPort(row.dwLocalPort), hostPort(row.dwRemotePort), next});
            ++next;
        }
    }
    return connections;
}

} // namespace

const std::vector<TcpConnection>& tcpConnections()
{
    static const std::vector<TcpConnection> connections = readConnections();
    return connections;
}

} // namespace platform::windows
