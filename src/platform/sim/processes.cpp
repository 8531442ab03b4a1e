/*
 * Answers process queries from the simulated process list, keeping the platform's count and size
 * conventions. Queries about one process search the list by pid and give zero or an empty string
 * when it is absent. The two listing calls take a null buffer to report the size needed, then a
 * real one that they fill as far as it reaches.
 */
#include "platform/processes.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/world.h"

namespace platform {
namespace {

const sim::Process* findProcess(Pid pid)
{
    for (const sim::Process& process : sim::world().processes)
        if (process.pid == pid)
            return &process;
    return nullptr;
}

} // namespace

int listAllPids(Pid* buffer, int bufferSize)
{
    const sim::World& world = sim::world();
    if (world.processListFails)
        return 0;
    int count = static_cast<int>(world.processes.size());
    if (!buffer)
        return count;
    // Only whole pids are written: if a Pid takes 4 bytes, a 10-byte buffer gets two. A longer
    // list is cut without an error.
    int written = std::min(count, bufferSize / static_cast<int>(sizeof(Pid)));
    for (int i = 0; i < written; ++i)
        buffer[i] = world.processes[static_cast<std::size_t>(i)].pid;
    return written;
}

int listFileDescriptors(Pid pid, ProcFdInfo* buffer, int bufferSize)
{
    const sim::Process* process = findProcess(pid);
    if (!process || !process->descriptorsReadable)
        return 0;
    int count = static_cast<int>(process->descriptors.size());
    if (!buffer)
        return count * PROC_FDINFO_SIZE;
    // The division drops a partial record: a 20-byte buffer takes two 8-byte records and the call
    // returns 16.
    int written = std::min(count, bufferSize / PROC_FDINFO_SIZE);
    for (int i = 0; i < written; ++i) {
        const sim::Descriptor& descriptor = process->descriptors[static_cast<std::size_t>(i)];
        buffer[i] = ProcFdInfo{descriptor.fd, descriptor.type};
    }
    return written * PROC_FDINFO_SIZE;
}

int socketFdInfo(Pid pid, std::int32_t fd, SocketFdInfo& info)
{
    const sim::Process* process = findProcess(pid);
    if (!process)
        return 0;
    for (const sim::Descriptor& descriptor : process->descriptors) {
        if (descriptor.fd != fd)
            continue;
        // A descriptor that is not a socket gives 0 and leaves info untouched.
        if (!descriptor.socket)
            return 0;
        info = *descriptor.socket;
        return SOCKET_FDINFO_SIZE;
    }
    return 0;
}

int bsdInfo(Pid pid, ProcBsdInfo& info)
{
    const sim::Process* process = findProcess(pid);
    if (!process)
        return 0;
    // A process without a uid reports 68 of the 136 bytes and leaves info unchanged, so callers
    // must compare the count with the full size.
    if (!process->uid)
        return PROC_BSDINFO_SIZE / 2; // a short read
    info.pbi_uid = *process->uid;
    return PROC_BSDINFO_SIZE;
}

std::string executablePath(Pid pid)
{
    const sim::Process* process = findProcess(pid);
    return process ? process->path : std::string();
}

int processName(Pid pid, char* buffer, std::uint32_t bufferSize)
{
    const sim::Process* process = findProcess(pid);
    if (!process || !process->name || bufferSize == 0)
        return 0;
    // One byte is kept for the terminator: a 4-byte buffer gets at most three characters. The
    // zero-size check above keeps the subtraction from wrapping around. An empty name returns 0,
    // the same as a failure.
    std::size_t length = std::min<std::size_t>(process->name->size(), bufferSize - 1);
    std::memcpy(buffer, process->name->data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

std::uint32_t realUserId() { return sim::world().uid; }

std::optional<int> countTcpSockets(std::uint16_t, std::uint16_t) { return sim::world().tcpSocketCount; }

} // namespace platform
