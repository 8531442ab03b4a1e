// Placeholder until this command is built: it says so, and never pretends success.
#include "input/chords.h"

#include "platform/streams.h"

namespace korvane {

std::int32_t postCommandChord(KeyCode, bool)
{
    platform::writeError("--paste/--copy is not available yet\n");
    return 1;
}

} // namespace korvane
