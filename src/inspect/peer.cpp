#include "inspect/peer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "text/output.h"
#include "text/utf8.h"
#include "platform/processes.h"

namespace korvane {
namespace {

// Room for processes started between counting and listing them.
constexpr int EXTRA_PIDS = 64;
// Room for descriptors opened between sizing and reading the list.
constexpr int EXTRA_DESCRIPTORS = 16;

// The port held in the low 16 bits of a socket record's field, in network byte order.
std::uint16_t hostPort(std::uint32_t field)
{
    const auto port = static_cast<std::uint16_t>(field & 0xFFFF);
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::uint16_t>((port >> 8) | (port << 8));
    else
        return port;
}

// The sockets of the process from clientPort (local) to serverPort (remote), told apart by their
// platform identity; the same socket held by two descriptors is listed twice.
std::vector<std::uint64_t> matchingSockets(platform::Pid pid, std::uint16_t clientPort, std::uint16_t serverPort)
{
    std::vector<std::uint64_t> sockets;
    const int listBytes = platform::listFileDescriptors(pid, nullptr, 0);
    if (listBytes <= 0 || listBytes / platform::PROC_FDINFO_SIZE > INT_MAX / platform::PROC_FDINFO_SIZE - EXTRA_DESCRIPTORS)
        return sockets;
    const int capacity = listBytes / platform::PROC_FDINFO_SIZE + EXTRA_DESCRIPTORS;
    std::vector<platform::ProcFdInfo> descriptors(static_cast<std::size_t>(capacity));
    const int written = platform::listFileDescriptors(pid, descriptors.data(), capacity * platform::PROC_FDINFO_SIZE);
    if (written < platform::PROC_FDINFO_SIZE)
        return sockets;
    const int count = std::min(capacity, written / platform::PROC_FDINFO_SIZE);
    for (int i = 0; i < count; ++i) {
        const platform::ProcFdInfo& descriptor = descriptors[static_cast<std::size_t>(i)];
        if (descriptor.proc_fdtype != platform::PROX_FDTYPE_SOCKET)
            continue;
        platform::SocketFdInfo socket{};
        if (platform::socketFdInfo(pid, descriptor.proc_fd, socket) != platform::SOCKET_FDINFO_SIZE ||
            socket.soi_kind != platform::SOCKINFO_TCP)
            continue;
        if (hostPort(socket.insi_lport) == clientPort && hostPort(socket.insi_fport) == serverPort)
            sockets.push_back(socket.soi_pcb);
    }
    return sockets;
}

} // namespace

// Answers whether the process holds a TCP socket from clientPort (local) to serverPort (remote).
bool ownsConnection(platform::Pid pid, std::uint16_t clientPort, std::uint16_t serverPort)
{
    return !matchingSockets(pid, clientPort, serverPort).empty();
}

// Reports the process that holds the client end of the connection, with its user and path.
// One socket held by several processes (an inherited descriptor) is answered by the first of
// them in the process list. Two distinct sockets with these ports (the same ports over IPv4 and
// IPv6) are answered by nobody: the caller decides whom to trust by the answer, and either
// process could be the one it talks to.
std::int32_t printPeer(std::uint16_t clientPort, std::uint16_t serverPort)
{
    // When the backend can count the sockets: none means no walk; two or more are distinct
    // sockets, so there is no answer even if the holder of one cannot be seen; one means the
    // first holder is the answer without looking at the processes after it.
    const std::optional<int> known = platform::countTcpSockets(clientPort, serverPort);
    if (known && *known != 1)
        return 1;
    const int counted = platform::listAllPids(nullptr, 0);
    if (counted <= 0 || counted > INT_MAX / static_cast<int>(sizeof(platform::Pid)) - EXTRA_PIDS)
        return 1;
    const int capacity = counted + EXTRA_PIDS;
    std::vector<platform::Pid> pids(static_cast<std::size_t>(capacity), 0);
    const int listed = platform::listAllPids(pids.data(), capacity * static_cast<int>(sizeof(platform::Pid)));
    if (listed <= 0)
        return 1;
    const int count = std::min(listed, capacity);
    std::optional<platform::Pid> holder;
    std::uint64_t heldSocket = 0;
    for (int i = 0; i < count; ++i) {
        const platform::Pid pid = pids[static_cast<std::size_t>(i)];
        if (pid <= 0)
            continue;
        const std::vector<std::uint64_t> sockets = matchingSockets(pid, clientPort, serverPort);
        if (sockets.empty())
            continue;
        if (!holder) {
            holder = pid;
            heldSocket = sockets.front();
        }
        for (std::uint64_t socket : sockets)
            if (socket != heldSocket)
                return 1;
        if (known && *known == 1)
            break;
    }
    if (!holder)
        return 1;
    // If the holder's record cannot be read whole, there is no answer.
    platform::ProcBsdInfo bsd{};
    if (platform::bsdInfo(*holder, bsd) != platform::PROC_BSDINFO_SIZE)
        return 1;
    const std::string path = repairUtf8(platform::executablePath(*holder));
    printTagged("PID ", std::to_string(*holder));
    printTagged("SESSION ", std::to_string(bsd.pbi_uid));
    printTagged("IMAGE ", path);
    printTagged("SELF_SESSION ", std::to_string(platform::realUserId()));
    return 0;
}

} // namespace korvane
