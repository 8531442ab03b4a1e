/*
 * Answers the Spaces calls from the simulated world: copySpacesForWindows() first logs its
 * arguments in spacesQueries, then gives the prepared answer whatever the arguments were.
 */
#include "platform/window_server.h"

#include "platform/sim/world.h"

namespace platform {

std::int32_t mainConnectionId() { return sim::world().connectionId; }

std::optional<Value> copySpacesForWindows(std::int32_t connection, std::uint32_t selectorMask, std::int64_t windowNumber)
{
    sim::world().spacesQueries.push_back({connection, selectorMask, windowNumber});
    return sim::world().spacesForWindows;
}

std::optional<Value> copyManagedDisplaySpaces(std::int32_t) { return sim::world().displaySpaces; }

} // namespace platform
