#pragma once
// Which process holds a socket and which sockets a process holds, from /proc: what --peer, the
// clients' intake and the wait on a client that cannot be asked share.

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::linux_backend {

// The first process (lowest id) with the socket of this inode among its descriptors; 0 when
// none is found (only the user's own processes can be read).
int processHoldingSocket(std::uint64_t inode);
// The inodes of the sockets among a process's descriptors; nothing when they cannot be read.
std::optional<std::vector<std::uint64_t>> socketsHeldBy(int pid);

} // namespace platform::linux_backend
