// Placeholder until this command is built: it says so, and never pretends success.
#include "input/typing.h"

#include "platform/streams.h"

namespace korvane {

std::int32_t typeText(std::string_view)
{
    platform::writeError("--type is not available yet\n");
    return 1;
}

} // namespace korvane
