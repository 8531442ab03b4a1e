// Process information through libproc, in the shape of its own records, and getuid.
#include "platform/processes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// libproc's headers define PROX_FDTYPE_SOCKET and PROC_PIDPATHINFO_MAXSIZE as macros, which
// would rewrite the seam's constants of the same names; take the seam's values first.
namespace {
constexpr std::uint32_t SEAM_PROX_FDTYPE_SOCKET = platform::PROX_FDTYPE_SOCKET;
constexpr int SEAM_PROC_PIDPATHINFO_MAXSIZE = platform::PROC_PIDPATHINFO_MAXSIZE;
} // namespace

#include <libproc.h>
#include <sys/proc_info.h>
#include <unistd.h>

namespace platform {

static_assert(SEAM_PROX_FDTYPE_SOCKET == PROX_FDTYPE_SOCKET);
static_assert(SEAM_PROC_PIDPATHINFO_MAXSIZE == PROC_PIDPATHINFO_MAXSIZE);
static_assert(SOCKINFO_TCP == ::SOCKINFO_TCP);
static_assert(sizeof(Pid) == sizeof(pid_t));
// The descriptor list is written straight into the seam's records: same size and layout.
static_assert(sizeof(ProcFdInfo) == sizeof(struct proc_fdinfo));
static_assert(offsetof(ProcFdInfo, proc_fd) == offsetof(struct proc_fdinfo, proc_fd));
static_assert(offsetof(ProcFdInfo, proc_fdtype) == offsetof(struct proc_fdinfo, proc_fdtype));
// The two records are read whole, at the sizes the seam names.
static_assert(sizeof(struct socket_fdinfo) == SOCKET_FDINFO_SIZE);
static_assert(sizeof(struct proc_bsdinfo) == PROC_BSDINFO_SIZE);
static_assert(sizeof(socket_info::soi_pcb) == sizeof(SocketFdInfo::soi_pcb));

int listAllPids(Pid* buffer, int bufferSize) { return proc_listallpids(buffer, bufferSize); }

int listFileDescriptors(Pid pid, ProcFdInfo* buffer, int bufferSize)
{
    return proc_pidinfo(pid, PROC_PIDLISTFDS, 0, buffer, bufferSize);
}

int socketFdInfo(Pid pid, std::int32_t fd, SocketFdInfo& info)
{
    struct socket_fdinfo record;
    std::memset(&record, 0, sizeof record);
    int written = proc_pidfdinfo(pid, fd, PROC_PIDFDSOCKETINFO, &record, static_cast<int>(sizeof record));
    info.soi_kind = record.psi.soi_kind;
    info.insi_lport = static_cast<std::uint32_t>(record.psi.soi_proto.pri_tcp.tcpsi_ini.insi_lport);
    info.insi_fport = static_cast<std::uint32_t>(record.psi.soi_proto.pri_tcp.tcpsi_ini.insi_fport);
    // The protocol control block's opaque handle: one per socket, the same in every descriptor
    // and process that holds it. A socket without one has no TCP record, so never matches.
    info.soi_pcb = record.psi.soi_pcb;
    return written;
}

int bsdInfo(Pid pid, ProcBsdInfo& info)
{
    struct proc_bsdinfo record;
    std::memset(&record, 0, sizeof record);
    int written = proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &record, static_cast<int>(sizeof record));
    info.pbi_uid = record.pbi_uid;
    return written;
}

std::string executablePath(Pid pid)
{
    char buffer[PROC_PIDPATHINFO_MAXSIZE];
    std::memset(buffer, 0, sizeof buffer);
    // The result is not looked at: a failed call leaves the buffer zeroed, the path empty.
    (void)proc_pidpath(pid, buffer, static_cast<std::uint32_t>(sizeof buffer));
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

int processName(Pid pid, char* buffer, std::uint32_t bufferSize)
{
    if (buffer && bufferSize > 0)
        std::memset(buffer, 0, bufferSize);
    return proc_name(pid, buffer, bufferSize);
}

std::uint32_t realUserId() { return static_cast<std::uint32_t>(getuid()); }

// libproc has no lookup by port, so the caller must walk the processes.
std::optional<int> countTcpSockets(std::uint16_t, std::uint16_t) { return std::nullopt; }

} // namespace platform
