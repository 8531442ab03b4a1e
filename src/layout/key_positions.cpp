// Placeholder until this command is built: it says so, and never pretends success.
#include "layout/key_positions.h"

#include "platform/streams.h"

namespace korvane {

std::int32_t printKeyPositions(std::span<const std::string_view>)
{
    platform::writeError("--key-positions is not available yet\n");
    return 1;
}

} // namespace korvane
