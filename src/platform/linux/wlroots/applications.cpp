// Applications on a wlroots compositor are the owners of its toplevel windows; a window element
// holds the compositor's own number for the window (sway's container id).
#include "platform/linux/wayland/elements.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/windows.h"

namespace platform::wlroots {
namespace {

constexpr wayland::WindowReaders WINDOWS{focusedPid, focusedWindowOf, windowTitle, windowPid};

AttributeResult copyAttribute(const AccessibilityElement& element, const char* attribute)
{
    return wayland::copyWindowAttribute(WINDOWS, element, attribute);
}

std::optional<Pid> elementPid(const AccessibilityElement& element) { return wayland::windowElementPid(WINDOWS, element); }

} // namespace

const linux_backend::ApplicationCalls WLROOTS_APPLICATIONS{frontmostApplication, runningApplication, copyAttribute,
                                                           elementPid};

} // namespace platform::wlroots
