/*
 * Hands out the window list, session dictionary and secure-input state held by the simulated
 * world, and looks up refusals by need, where a missing entry means no refusal.
 */
#include "platform/session.h"

#include "platform/sim/world.h"

namespace platform {

std::optional<Value> copyWindowList() { return sim::world().windowList; }
std::optional<Value> copySessionDictionary() { return sim::world().sessionDictionary; }
bool isSecureEventInputEnabled() { return sim::world().secureInput; }

std::optional<std::string> windowSystemRefusal(WindowSystemNeed need)
{
    const auto& refusals = sim::world().refusals;
    auto found = refusals.find(need);
    if (found == refusals.end())
        return std::nullopt;
    return found->second;
}

} // namespace platform
