#pragma once

#include <cstdint>

#include "platform/applications.h"

namespace korvane {

// "--peer": the process that holds the client end of a TCP connection.
std::int32_t printPeer(std::uint16_t clientPort, std::uint16_t serverPort);
// Whether the process has a TCP socket with local port clientPort and remote port serverPort.
bool ownsConnection(platform::Pid pid, std::uint16_t clientPort, std::uint16_t serverPort);

} // namespace korvane
