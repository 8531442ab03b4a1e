// Placeholder until this command is built: it says so, and never pretends success.
#include "hotkeys/global_hotkeys.h"

#include "platform/streams.h"

namespace korvane {

std::int32_t holdHotkeys(std::span<const std::string_view>)
{
    platform::writeError("--hotkeys is not available yet\n");
    return 1;
}

} // namespace korvane
