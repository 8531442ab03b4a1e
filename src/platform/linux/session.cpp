// The window list, the session and secure input, answered by the window system of the run.
#include "platform/session.h"

#include "platform/linux/window_system_calls.h"

namespace platform {
namespace {

const linux_backend::SessionCalls& calls() { return *linux_backend::windowSystemCalls().session; }

} // namespace

std::optional<Value> copyWindowList() { return calls().windowList(); }

std::optional<Value> copySessionDictionary() { return calls().sessionDictionary(); }

bool isSecureEventInputEnabled() { return calls().secureInput(); }

} // namespace platform
