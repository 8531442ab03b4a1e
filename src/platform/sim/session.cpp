#include "platform/session.h"

#include "platform/sim/world.h"

namespace platform {

std::optional<Value> copyWindowList() { return sim::world().windowList; }
std::optional<Value> copySessionDictionary() { return sim::world().sessionDictionary; }
bool isSecureEventInputEnabled() { return sim::world().secureInput; }

} // namespace platform
