// Applications under KWin are the owners of the windows in its window list; a window element
// holds KWin's number for the window.
#include <climits>
#include <string>

#include "platform/linux/kde/calls.h"
#include "platform/linux/kde/windows.h"

namespace platform::kde {
namespace {

using Kind = AccessibilityElement::Kind;

AttributeResult elementValue(Kind kind, Pid pid, std::int64_t window)
{
    return {0, AccessibilityElementRef(new AccessibilityElement{kind, pid, window})};
}

AttributeResult copyAttribute(const AccessibilityElement& element, const char* attribute)
{
    const std::string name = attribute;
    const char* wanted = element.kind == Kind::systemWide ? "AXFocusedApplication"
                         : element.kind == Kind::application ? "AXFocusedWindow" : "AXTitle";
    if (name != wanted)
        return {kAXErrorAttributeUnsupported, std::monostate{}};
    if (element.kind == Kind::systemWide) {
        std::optional<Pid> pid = focusedPid();
        return pid ? elementValue(Kind::application, *pid, 0) : AttributeResult{kAXErrorNoValue, std::monostate{}};
    }
    if (element.kind == Kind::application) {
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

const linux_backend::ApplicationCalls KDE_APPLICATIONS{frontmostApplication, runningApplication, copyAttribute,
                                                       elementPid};

} // namespace platform::kde
