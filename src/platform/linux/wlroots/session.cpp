// The window list of a wlroots compositor. It tells no client whether another holds the whole
// keyboard, so there is no session dictionary and no secure input to report.
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/windows.h"

namespace platform::wlroots {
namespace {

std::optional<Value> sessionDictionary() { return std::nullopt; }

bool secureInput() { return false; }

} // namespace

const linux_backend::SessionCalls WLROOTS_SESSION{copyWindowList, sessionDictionary, secureInput};

} // namespace platform::wlroots
