#pragma once
// Process information, in the shape of the macOS process-information records: callers size
// their buffers and check the byte counts themselves.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/applications.h"

namespace platform {

inline constexpr std::uint32_t PROX_FDTYPE_SOCKET = 2;
inline constexpr std::int32_t SOCKINFO_TCP = 2;

// Byte sizes of the records as the platform writes them.
inline constexpr int PROC_FDINFO_SIZE = 8;
inline constexpr int SOCKET_FDINFO_SIZE = 792;
inline constexpr int PROC_BSDINFO_SIZE = 136;
inline constexpr int PROC_PIDPATHINFO_MAXSIZE = 4096;

// One descriptor of a process.
struct ProcFdInfo {
    std::int32_t proc_fd = 0;
    std::uint32_t proc_fdtype = 0;
};
static_assert(sizeof(ProcFdInfo) == PROC_FDINFO_SIZE);

// What the program reads of a socket's record. Each port field is 32 bits wide; its low 16
// bits hold the port in network byte order. soi_pcb tells sockets apart: descriptors that hold
// the same socket (in one process or in several) have the same value, distinct sockets
// distinct ones (the protocol control block on macOS, the inode on Linux).
struct SocketFdInfo {
    std::int32_t soi_kind = 0;
    std::uint32_t insi_lport = 0;
    std::uint32_t insi_fport = 0;
    std::uint64_t soi_pcb = 0;
};

// What the program reads of a process's BSD record: the effective user id.
struct ProcBsdInfo {
    std::uint32_t pbi_uid = 0;
};

// With no buffer (null, size 0): the number of processes. With a buffer of bufferSize bytes:
// the number of process ids written. 0 or less is a failure.
int listAllPids(Pid* buffer, int bufferSize);
// With no buffer: the byte size of the process's descriptor list. With a buffer of bufferSize
// bytes: the number of bytes written. 0 or less when the list cannot be read.
int listFileDescriptors(Pid pid, ProcFdInfo* buffer, int bufferSize);
// Reads a socket descriptor's record; the number of bytes the platform wrote
// (SOCKET_FDINFO_SIZE when whole).
int socketFdInfo(Pid pid, std::int32_t fd, SocketFdInfo& info);
// Reads the process's BSD record; the number of bytes written (PROC_BSDINFO_SIZE when whole).
int bsdInfo(Pid pid, ProcBsdInfo& info);
// The executable path's bytes up to the first NUL of a zeroed PROC_PIDPATHINFO_MAXSIZE buffer;
// empty when it cannot be read.
std::string executablePath(Pid pid);
// The short name of the process into a zeroed buffer; a count above 0 on success.
int processName(Pid pid, char* buffer, std::uint32_t bufferSize);
// The helper's own real user id.
std::uint32_t realUserId();

// How many distinct TCP sockets that a process holds have these local and remote ports, when
// the backend can tell without walking the processes; nothing when it cannot. A lookup uses it
// to end early: 0 needs no walk, and with 1 the first holder is the answer.
std::optional<int> countTcpSockets(std::uint16_t clientPort, std::uint16_t serverPort);

} // namespace platform
