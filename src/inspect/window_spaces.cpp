// Placeholder until this command is built: it says so, and never pretends success.
#include "inspect/window_spaces.h"

#include "platform/streams.h"

namespace korvane {

std::int32_t printWindowSpaces(std::int64_t)
{
    platform::writeError("--window-spaces is not available yet\n");
    return 1;
}

} // namespace korvane
