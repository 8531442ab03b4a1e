// Placeholder until this command is built: it says so, and never pretends success.
#include "hotkeys/release_watcher.h"

#include "platform/streams.h"

namespace korvane {

std::int32_t watchRelease(std::string_view)
{
    platform::writeError("--watch-release is not available yet\n");
    return 1;
}

} // namespace korvane
