// The window list and the login-session dictionary (CoreGraphics), secure input (HIToolbox).
#include "platform/session.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

#include "platform/macos/core_foundation.h"

namespace platform {

namespace {
// On-screen windows only, without desktop elements: 1 + 16.
constexpr CGWindowListOption WINDOW_LIST_OPTIONS = kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements;
static_assert(WINDOW_LIST_OPTIONS == 17);
} // namespace

std::optional<Value> copyWindowList()
{
    macos::CFOwned<CFArrayRef> windows = macos::adoptCF(CGWindowListCopyWindowInfo(WINDOW_LIST_OPTIONS, kCGNullWindowID));
    if (!windows)
        return std::nullopt;
    return macos::valueFromCF(windows.get());
}

std::optional<Value> copySessionDictionary()
{
    macos::CFOwned<CFDictionaryRef> session = macos::adoptCF(CGSessionCopyCurrentDictionary());
    if (!session)
        return std::nullopt;
    return macos::valueFromCF(session.get());
}

bool isSecureEventInputEnabled() { return IsSecureEventInputEnabled(); }

// The window server is always there, and its permissions speak for themselves.
std::optional<std::string> windowSystemRefusal(WindowSystemNeed) { return std::nullopt; }

} // namespace platform
