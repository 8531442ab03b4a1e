#pragma once
// Which process holds a socket, from /proc: what --peer and the clients' intake share.

#include <cstdint>

namespace platform::linux_backend {

// The first process (lowest id) with the socket of this inode among its descriptors; 0 when
// none is found (only the user's own processes can be read).
int processHoldingSocket(std::uint64_t inode);

} // namespace platform::linux_backend
