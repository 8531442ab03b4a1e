// Applications on a wlroots compositor are the owners of its toplevel windows; a window element
// holds the compositor's own number for the window (sway's container id).
#include <climits>
#include <string>

#include "platform/linux/wayland/calls.h"
#include "platform/linux/wayland/elements.h"
#include "platform/linux/wayland/windows.h"

namespace platform::wayland {
namespace {

using Kind = AccessibilityElement::Kind;

AttributeResult copyAttribute(const AccessibilityElement& element, const char* attribute)
{
    if (!answersAttribute(element, attribute))
        return {kAXErrorAttributeUnsupported, std::monostate{}};
    if (element.kind == Kind::systemWide) {
        std::optional<Pid> pid = focusedPid();
        return pid ? elementValue(Kind::application, *pid, 0) : AttributeResult{kAXErrorNoValue, std::monostate{}};
    }
    if (element.kind == Kind::application) {
        // Window numbers travel as 32-bit numbers in the window list, as X window ids do.
        std::optional<std::int64_t> window = focusedWindowOf(element.pid);
        if (!window || *window <= 0 || *window > std::int64_t{UINT32_MAX})
            return {kAXErrorNoValue, std::monostate{}};
        return elementValue(Kind::window, element.pid, *window);
    }
    std::optional<std::string> title = windowTitle(element.window);
    if (!title)
        return {kAXErrorNoValue, std::monostate{}};
    return {0, std::move(*title)};
}

std::optional<Pid> elementPid(const AccessibilityElement& element)
{
    switch (element.kind) {
    case Kind::application:
        return element.pid;
    case Kind::window:
        return windowPid(element.window);
    case Kind::systemWide:
        break;
    }
    return std::nullopt;
}

} // namespace

const linux_backend::ApplicationCalls WAYLAND_APPLICATIONS{frontmostApplication, runningApplication, copyAttribute,
                                                           elementPid};

} // namespace platform::wayland
