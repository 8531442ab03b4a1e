// Process information in the shape of the macOS records: a process's "descriptors" are its TCP
// connections, each row of the system's TCP tables one socket; its "user" is the session it
// runs in, which a caller compares with the helper's own.
#include "platform/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/windows/foreground.h"
#include "platform/windows/tcp_connections.h"

namespace platform {
namespace {

// The pointers lead into the static list that tcpConnections keeps until the program ends, so they
// stay valid after the return. Since that list never changes, every call for the same pid gives
// the same connections in the same order. The descriptor numbers below depend on this.
std::vector<const windows::TcpConnection*> connectionsOf(Pid pid)
{
    std::vector<const windows::TcpConnection*> owned;
    for (const windows::TcpConnection& connection : windows::tcpConnections())
        if (connection.ownerPid == static_cast<std::uint32_t>(pid))
            owned.push_back(&connection);
    return owned;
}

// Each call takes a fresh snapshot. An empty result means that the snapshot failed, which
// listAllPids answers with 0.
std::vector<Pid> allPids()
{
    std::vector<Pid> pids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return pids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize holds the size of the structure beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        pids.push_back(static_cast<Pid>(entry.th32ProcessID));
    CloseHandle(snapshot);
    return pids;
}

// The port in the low 16 bits in network byte order, as the records hold it.
std::uint32_t networkPort(std::uint16_t port) { return static_cast<std::uint32_t>((port >> 8) | ((port & 0xFF) << 8)); }

} // namespace

// bufferSize is in bytes, but the answer is a number of pids, unlike that of listFileDescriptors,
// which is in bytes. Processes may start between a sizing call with a null buffer and the call
// that fills it; whatever no longer fits is cut off.
int listAllPids(Pid* buffer, int bufferSize)
{
    const std::vector<Pid> pids = allPids();
    if (pids.empty())
        return 0;
    if (!buffer)
        return static_cast<int>(pids.size());
    const std::size_t fits = std::min(pids.size(), static_cast<std::size_t>(bufferSize) / sizeof(Pid));
    std::copy_n(pids.begin(), fits, buffer);
    return static_cast<int>(fits);
}

// A descriptor is the index of a connection in connectionsOf(pid): a process with three
// connections has descriptors 0, 1 and 2. socketFdInfo resolves them by building the same list
// again.
int listFileDescriptors(Pid pid, ProcFdInfo* buffer, int bufferSize)
{
    const std::vector<const windows::TcpConnection*> owned = connectionsOf(pid);
    if (owned.empty())
        return 0;
    if (!buffer)
        return static_cast<int>(owned.size()) * PROC_FDINFO_SIZE;
    const std::size_t fits = std::min(owned.size(), static_cast<std::size_t>(bufferSize / PROC_FDINFO_SIZE));
    for (std::size_t i = 0; i < fits; ++i)
        buffer[i] = {static_cast<std::int32_t>(i), PROX_FDTYPE_SOCKET};
    return static_cast<int>(fits) * PROC_FDINFO_SIZE;
}

int socketFdInfo(Pid pid, std::int32_t fd, SocketFdInfo& info)
{
    const std::vector<const windows::TcpConnection*> owned = connectionsOf(pid);
    if (fd < 0 || static_cast<std::size_t>(fd) >= owned.size())
        return 0;
    const windows::TcpConnection& connection = *owned[static_cast<std::size_t>(fd)];
    info.soi_kind = SOCKINFO_TCP;
    // Port 443 is 0x01BB and is stored as 0xBB01, or 47873.
    info.insi_lport = networkPort(connection.localPort);
    info.insi_fport = networkPort(connection.remotePort);
    info.soi_pcb = connection.id;
    return SOCKET_FDINFO_SIZE;
}

// The check for pid <= 0 comes before the cast, which would turn a negative pid into a large
// unsigned one. The session stored here is comparable with the one realUserId returns.
int bsdInfo(Pid pid, ProcBsdInfo& info)
{
    DWORD session = 0;
    if (pid <= 0 || !ProcessIdToSessionId(static_cast<DWORD>(pid), &session))
        return 0;
    info.pbi_uid = session;
    return PROC_BSDINFO_SIZE;
}

std::string executablePath(Pid pid)
{
    if (pid <= 0)
        return {};
    return windows::processImagePath(static_cast<DWORD>(pid));
}

// At most bufferSize - 1 bytes are copied, so a 20-byte name in a 16-byte buffer gives 15. The
// test for 0 keeps that subtraction from wrapping around to a huge length.
int processName(Pid pid, char* buffer, std::uint32_t bufferSize)
{
    const std::string name = windows::baseName(executablePath(pid));
    if (name.empty() || bufferSize == 0)
        return 0;
    const std::size_t length = std::min<std::size_t>(name.size(), bufferSize - 1);
    std::memcpy(buffer, name.data(), length);
    return static_cast<int>(length);
}

std::uint32_t realUserId()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

// A connection within this machine has a row for each end, with the ports swapped. Matching the
// client's port as the local one counts the client's end alone. Addresses are not compared.
std::optional<int> countTcpSockets(std::uint16_t clientPort, std::uint16_t serverPort)
{
    int count = 0;
    for (const windows::TcpConnection& connection : windows::tcpConnections())
        if (connection.localPort == clientPort && connection.remotePort == serverPort)
            ++count;
    return count;
}

} // namespace platform
