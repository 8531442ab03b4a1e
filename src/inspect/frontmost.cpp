// Placeholder until this command is built: it says so, and never pretends success.
#include "inspect/frontmost.h"

#include "platform/streams.h"

namespace korvane {

std::int32_t printFrontmost()
{
    platform::writeError("--frontmost is not available yet\n");
    return 1;
}

} // namespace korvane
