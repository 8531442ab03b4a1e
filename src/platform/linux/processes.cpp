// Not yet on /proc.
#include "platform/processes.h"

#include <unistd.h>

namespace platform {

int listAllPids(Pid*, int) { return 0; }
int listFileDescriptors(Pid, ProcFdInfo*, int) { return 0; }
int socketFdInfo(Pid, std::int32_t, SocketFdInfo&) { return 0; }
int bsdInfo(Pid, ProcBsdInfo&) { return 0; }
std::string executablePath(Pid) { return {}; }
int processName(Pid, char*, std::uint32_t) { return 0; }
std::uint32_t realUserId() { return static_cast<std::uint32_t>(getuid()); }
bool connectionMayExist(std::uint16_t, std::uint16_t) { return true; }

} // namespace platform
