// Placeholder until this command is built: it says so, and never pretends success.
#include "inspect/peer.h"

#include "platform/streams.h"

namespace korvane {

std::int32_t printPeer(std::uint16_t, std::uint16_t)
{
    platform::writeError("--peer is not available yet\n");
    return 1;
}

} // namespace korvane
