// Applications on a wlroots compositor are the owners of its toplevel windows; a window element
// holds the compositor's own number for the window (sway's container id).
#include "platform/linux/wayland/calls.h"
#include "platform/linux/wayland/elements.h"
#include "platform/linux/wayland/windows.h"

namespace platform::wayland {
namespace {

constexpr WindowReaders WINDOWS{focusedPid, focusedWindowOf, windowTitle, windowPid};

AttributeResult copyAttribute(const AccessibilityElement& element, const char* attribute)
{
    return copyWindowAttribute(WINDOWS, element, attribute);
}

std::optional<Pid> elementPid(const AccessibilityElement& element) { return windowElementPid(WINDOWS, element); }

} // namespace

const linux_backend::ApplicationCalls WAYLAND_APPLICATIONS{frontmostApplication, runningApplication, copyAttribute,
                                                           elementPid};

} // namespace platform::wayland
