// Placeholder until this command is built: it says so, and never pretends success.
#include "input/chord_sequences.h"

#include "platform/streams.h"

namespace korvane {

std::int32_t sendChords(std::span<const std::string_view>)
{
    platform::writeError("--send-chord is not available yet\n");
    return 1;
}

} // namespace korvane
