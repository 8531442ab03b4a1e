// Not yet on X: no window list, no session.
#include "platform/session.h"

namespace platform {

std::optional<Value> copyWindowList() { return std::nullopt; }
std::optional<Value> copySessionDictionary() { return std::nullopt; }
bool isSecureEventInputEnabled() { return false; }

} // namespace platform
