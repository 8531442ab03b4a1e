// The window list under KWin. KWin tells no client whether another holds the whole keyboard:
// there is no session dictionary and no secure input to report.
#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/windows.h"

namespace platform::kde {
namespace {

std::optional<Value> sessionDictionary() { return std::nullopt; }

bool secureInput() { return false; }

} // namespace

const linux_backend::SessionCalls KDE_SESSION{copyWindowList, sessionDictionary, secureInput};

} // namespace platform::kde
