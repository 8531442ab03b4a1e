// Applications on GNOME are those registered with the accessibility bus; the frontmost is the
// one whose window is the active one. A window element holds its application's process: the
// accessibility bus numbers no windows.
#include "platform/linux/executable_path.h"
#include "platform/linux/gnome/accessibility_bus.h"
#include "platform/linux/gnome/calls.h"
#include "platform/linux/wayland/windows.h"

namespace platform::gnome {
namespace {

using Kind = AccessibilityElement::Kind;

// A window element's number: the one window of its application that the bus tells of.
constexpr std::int64_t ACTIVE_WINDOW_NUMBER = 1;

RunningApplication runningOf(const AccessibleApplication& accessible)
{
    RunningApplication application;
    application.processIdentifier = accessible.pid;
    if (!accessible.name.empty()) {
        application.bundleIdentifier = accessible.name;
        application.localizedName = wayland::desktopEntryNameOf(accessible.name).value_or(accessible.name);
    }
    application.bundlePath = linux_backend::executablePath(accessible.pid);
    return application;
}

std::optional<RunningApplication> frontmost()
{
    std::optional<AccessibleApplication> active = activeApplication();
    return active ? std::optional(runningOf(*active)) : std::nullopt;
}

std::optional<RunningApplication> running(Pid pid)
{
    std::optional<AccessibleApplication> accessible = accessibleApplication(pid);
    return accessible ? std::optional(runningOf(*accessible)) : std::nullopt;
}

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
        std::optional<AccessibleApplication> active = activeApplication();
        return active ? elementValue(Kind::application, active->pid, 0) : AttributeResult{kAXErrorNoValue, std::monostate{}};
    }
    std::optional<AccessibleApplication> accessible = accessibleApplication(element.pid);
    if (!accessible || !accessible->activeTitle)
        return {kAXErrorNoValue, std::monostate{}};
    if (element.kind == Kind::application)
        return elementValue(Kind::window, element.pid, ACTIVE_WINDOW_NUMBER);
    return {0, *accessible->activeTitle};
}

std::optional<Pid> elementPid(const AccessibilityElement& element)
{
    if (element.kind == Kind::systemWide)
        return std::nullopt;
    return element.pid;
}

} // namespace

const linux_backend::ApplicationCalls GNOME_APPLICATIONS{frontmost, running, copyAttribute, elementPid};

} // namespace platform::gnome
