// Process information from /proc, in the shape of the macOS records.
//
// A descriptor's kind comes from the target of its /proc/PID/fd link; a socket is a TCP one
// when the kernel lists its inode among the TCP sockets. The sockets are read once and kept:
// countTcpSockets looks them up anew by port, so a lookup that starts with it sees the
// sockets of that moment, and the descriptor queries of the walk that follow are answered
// from what it found (all sockets are read at most once more, for the first other socket).
#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/socket_holder.h"
#include "platform/linux/tcp_sockets.h"
#include "platform/linux/whole_file.h"

namespace platform {
namespace {

// Descriptor kinds and socket kinds of the macOS records that this backend reports besides
// PROX_FDTYPE_SOCKET and SOCKINFO_TCP.
constexpr std::uint32_t PROX_FDTYPE_VNODE = 1;
constexpr std::uint32_t PROX_FDTYPE_PIPE = 6;
constexpr std::int32_t SOCKINFO_GENERIC = 0;

constexpr std::string_view SOCKET_LINK_PREFIX = "socket:[";
constexpr std::string_view PIPE_LINK_PREFIX = "pipe:[";
constexpr std::size_t LINK_BUFFER_BYTES = 64;
constexpr std::size_t DIRENT_BUFFER_BYTES = 32 * 1024;

struct Descriptor {
    std::int32_t fd = 0;
    std::uint32_t type = 0;
    std::uint64_t socketInode = 0; // for sockets
};

// The descriptors of the process listed last; the walk lists a process, then asks about its
// sockets, so their link targets are read only once.
struct Listing {
    Pid pid = 0;
    std::vector<Descriptor> descriptors;
};

Listing& lastListing()
{
    static Listing listing;
    return listing;
}

// The process ids read by a count, for the listing that follows it.
std::optional<std::vector<Pid>>& countedPids()
{
    static std::optional<std::vector<Pid>> pids;
    return pids;
}

// /proc, opened once, so that per-process paths are looked up from there.
int procDirectory()
{
    static int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

std::optional<std::int64_t> parseDecimal(std::string_view text)
{
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Calls each(name) for every entry of an open /proc directory, with getdents64 so that no
// allocation is made per entry; false when the directory cannot be read.
template <typename Each>
bool forEachEntry(int directory, Each&& each)
{
    alignas(8) std::array<char, DIRENT_BUFFER_BYTES> buffer;
    while (true) {
        long got = syscall(SYS_getdents64, directory, buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (long at = 0; at < got;) {
            auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            each(std::string_view(entry->d_name));
            at += entry->d_reclen;
        }
        // /proc fills the buffer until an entry does not fit, so an answer that leaves room
        // for the largest entry is the last one; this saves a call per directory.
        if (buffer.size() - static_cast<std::size_t>(got) >= sizeof(dirent64))
            return true;
    }
}

// The process ids of /proc, in ascending order; nothing when /proc cannot be read.
std::optional<std::vector<Pid>> readPids()
{
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return std::nullopt;
    std::vector<Pid> pids;
    bool whole = forEachEntry(proc, [&](std::string_view name) {
        if (std::optional<std::int64_t> pid = parseDecimal(name); pid && *pid > 0 && *pid <= INT32_MAX)
            pids.push_back(static_cast<Pid>(*pid));
    });
    close(proc);
    if (!whole)
        return std::nullopt;
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string pidPath(Pid pid, std::string_view leaf)
{
    std::array<char, 16> digits{};
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), pid).ptr;
    std::string path(digits.data(), end);
    path += '/';
    path += leaf;
    return path;
}

// The kind of a descriptor from its link target, and the inode of a socket.
Descriptor describeTarget(std::int32_t fd, std::string_view target)
{
    if (target.starts_with(SOCKET_LINK_PREFIX) && target.ends_with(']')) {
        std::string_view digits = target.substr(SOCKET_LINK_PREFIX.size());
        digits.remove_suffix(1);
        std::optional<std::int64_t> inode = parseDecimal(digits);
        return {fd, PROX_FDTYPE_SOCKET, inode ? static_cast<std::uint64_t>(*inode) : 0};
    }
    if (target.starts_with(PIPE_LINK_PREFIX))
        return {fd, PROX_FDTYPE_PIPE, 0};
    return {fd, PROX_FDTYPE_VNODE, 0};
}

// Reads a link below the directory; nothing when it is gone or unreadable.
std::optional<std::string_view> readLinkAt(int directory, const char* name, std::array<char, LINK_BUFFER_BYTES>& buffer)
{
    ssize_t length = readlinkat(directory, name, buffer.data(), buffer.size());
    if (length < 0)
        return std::nullopt;
    return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

// Lists the descriptors of a process with the kind of each; nothing when they cannot be read.
std::optional<std::vector<Descriptor>> readDescriptors(Pid pid)
{
    int fdDirectory = openat(procDirectory(), pidPath(pid, "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirectory < 0)
        return std::nullopt;
    std::vector<Descriptor> descriptors;
    std::array<char, LINK_BUFFER_BYTES> link;
    bool whole = forEachEntry(fdDirectory, [&](std::string_view name) {
        std::optional<std::int64_t> fd = parseDecimal(name);
        if (!fd)
            return;
        // A descriptor closed since the directory was read is passed over.
        if (std::optional<std::string_view> target = readLinkAt(fdDirectory, name.data(), link))
            descriptors.push_back(describeTarget(static_cast<std::int32_t>(*fd), *target));
    });
    close(fdDirectory);
    if (!whole)
        return std::nullopt;
    return descriptors;
}

// Reads a small file of a process whole; nothing when it cannot be read.
std::optional<std::string> readProcessFile(Pid pid, std::string_view leaf)
{
    return linux_backend::readWholeDescriptor(openat(procDirectory(), pidPath(pid, leaf).c_str(), O_RDONLY | O_CLOEXEC));
}

// The effective user id of a process: the second number of the "Uid:" line of its status.
std::optional<std::uint32_t> effectiveUserId(Pid pid)
{
    std::optional<std::string> status = readProcessFile(pid, "status");
    if (!status)
        return std::nullopt;
    std::string_view text = *status;
    constexpr std::string_view UID_LINE = "\nUid:";
    std::size_t at = text.find(UID_LINE);
    if (at == std::string_view::npos)
        return std::nullopt;
    text = text.substr(at + UID_LINE.size());
    text = text.substr(0, text.find('\n'));
    std::array<std::string_view, 2> ids{};
    for (std::string_view& id : ids) {
        std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::nullopt;
        text = text.substr(start);
        std::size_t end = text.find_first_of(" \t");
        id = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
    }
    std::optional<std::int64_t> uid = parseDecimal(ids[1]);
    if (!uid || *uid < 0 || *uid > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(*uid);
}

} // namespace

int listAllPids(Pid* buffer, int bufferSize)
{
    // A count is always read anew; the listing right after it answers from that same
    // reading, which spares a second pass over /proc.
    std::optional<std::vector<Pid>> pids = buffer && countedPids() ? std::move(countedPids()) : readPids();
    countedPids().reset();
    if (!pids)
        return 0;
    if (!buffer) {
        countedPids() = pids;
        return static_cast<int>(pids->size());
    }
    std::size_t room = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) / sizeof(Pid) : 0;
    std::size_t written = std::min(room, pids->size());
    std::copy_n(pids->begin(), written, buffer);
    return static_cast<int>(written);
}

int listFileDescriptors(Pid pid, ProcFdInfo* buffer, int bufferSize)
{
    Listing& listing = lastListing();
    // The count is always read anew; the records then come from that same reading.
    if (!buffer || listing.pid != pid) {
        listing = {};
        std::optional<std::vector<Descriptor>> descriptors = readDescriptors(pid);
        if (!descriptors)
            return 0;
        listing = {pid, std::move(*descriptors)};
    }
    if (!buffer)
        return static_cast<int>(listing.descriptors.size() * sizeof(ProcFdInfo));
    std::size_t room = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) / sizeof(ProcFdInfo) : 0;
    std::size_t written = std::min(room, listing.descriptors.size());
    for (std::size_t i = 0; i < written; ++i)
        buffer[i] = {listing.descriptors[i].fd, listing.descriptors[i].type};
    return static_cast<int>(written * sizeof(ProcFdInfo));
}

int socketFdInfo(Pid pid, std::int32_t fd, SocketFdInfo& info)
{
    std::optional<Descriptor> descriptor;
    const Listing& listing = lastListing();
    if (listing.pid == pid) {
        auto found = std::find_if(listing.descriptors.begin(), listing.descriptors.end(),
                                  [&](const Descriptor& d) { return d.fd == fd; });
        if (found != listing.descriptors.end())
            descriptor = *found;
    }
    if (!descriptor) {
        std::array<char, LINK_BUFFER_BYTES> link;
        std::string path = pidPath(pid, "fd/" + std::to_string(fd));
        std::optional<std::string_view> target = readLinkAt(procDirectory(), path.c_str(), link);
        if (!target)
            return 0;
        descriptor = describeTarget(fd, *target);
    }
    if (descriptor->type != PROX_FDTYPE_SOCKET)
        return 0;
    info = {};
    if (std::optional<linux_backend::TcpPorts> ports = linux_backend::tcpSocketPorts(descriptor->socketInode)) {
        info.soi_kind = SOCKINFO_TCP;
        info.soi_pcb = descriptor->socketInode;
        info.insi_lport = htons(ports->local);
        info.insi_fport = htons(ports->remote);
    } else {
        info.soi_kind = SOCKINFO_GENERIC;
    }
    return SOCKET_FDINFO_SIZE;
}

int bsdInfo(Pid pid, ProcBsdInfo& info)
{
    std::optional<std::uint32_t> uid = effectiveUserId(pid);
    if (!uid)
        return 0;
    info = {};
    info.pbi_uid = *uid;
    return PROC_BSDINFO_SIZE;
}

std::string executablePath(Pid pid)
{
    std::array<char, PROC_PIDPATHINFO_MAXSIZE> path{};
    ssize_t length = readlinkat(procDirectory(), pidPath(pid, "exe").c_str(), path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    return std::string(path.data(), strnlen(path.data(), static_cast<std::size_t>(length)));
}

int processName(Pid pid, char* buffer, std::uint32_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return 0;
    std::optional<std::string> comm = readProcessFile(pid, "comm");
    if (!comm)
        return 0;
    std::string_view name = *comm;
    if (name.ends_with('\n'))
        name.remove_suffix(1);
    name = name.substr(0, std::min<std::size_t>(name.size(), bufferSize - 1));
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    return static_cast<int>(name.size());
}

std::uint32_t realUserId() { return static_cast<std::uint32_t>(getuid()); }

std::optional<int> countTcpSockets(std::uint16_t clientPort, std::uint16_t serverPort)
{
    return linux_backend::findTcpSocketsWithPorts(clientPort, serverPort);
}

namespace linux_backend {

int processHoldingSocket(std::uint64_t inode)
{
    std::optional<std::vector<Pid>> pids = readPids();
    if (!pids)
        return 0;
    for (Pid pid : *pids)
        if (std::optional<std::vector<Descriptor>> descriptors = readDescriptors(pid))
            for (const Descriptor& descriptor : *descriptors)
                if (descriptor.type == PROX_FDTYPE_SOCKET && descriptor.socketInode == inode)
                    return pid;
    return 0;
}

std::optional<std::vector<std::uint64_t>> socketsHeldBy(int pid)
{
    std::optional<std::vector<Descriptor>> descriptors = readDescriptors(pid);
    if (!descriptors)
        return std::nullopt;
    std::vector<std::uint64_t> sockets;
    for (const Descriptor& descriptor : *descriptors)
        if (descriptor.type == PROX_FDTYPE_SOCKET && descriptor.socketInode != 0)
            sockets.push_back(descriptor.socketInode);
    return sockets;
}

} // namespace linux_backend

} // namespace platform
