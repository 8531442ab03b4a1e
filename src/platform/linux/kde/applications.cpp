// Applications under KWin are the owners of the windows in its window list; a window element
// holds KWin's number for the window.
#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/windows.h"
#include "platform/linux/wayland/elements.h"

namespace platform::kde {
namespace {

constexpr wayland::WindowReaders WINDOWS{focusedPid, focusedWindowOf, windowTitle, windowPid};

AttributeResult copyAttribute(const AccessibilityElement& element, const char* attribute)
{
    return wayland::copyWindowAttribute(WINDOWS, element, attribute);
}

std::optional<Pid> elementPid(const AccessibilityElement& element) { return wayland::windowElementPid(WINDOWS, element); }

} // namespace

const linux_backend::ApplicationCalls KDE_APPLICATIONS{frontmostApplication, runningApplication, copyAttribute,
                                                       elementPid};

} // namespace platform::kde
