// Applications on X are the owners of managed client windows: a window's _NET_WM_PID names the
// process, its WM_CLASS class the application (in place of a bundle identifier) and its
// instance name the application's name; the executable stands in for the bundle location.
#include "platform/applications.h"

#include <climits>
#include <string>
#include <unistd.h>

#include "platform/linux/display.h"
#include "platform/linux/x_properties.h"
#include "platform/linux/x_windows.h"

namespace platform {

struct AccessibilityElement {
    enum class Kind { systemWide, application, window } kind = Kind::systemWide;
    Pid pid = 0;                       // application
    xcb_window_t window = XCB_NONE;    // window
};

namespace {

constexpr std::int32_t kAXErrorAttributeUnsupported = -25205;
constexpr std::int32_t kAXErrorCannotComplete = -25204;
constexpr std::int32_t kAXErrorNoValue = -25212;

std::optional<std::string> executablePath(Pid pid)
{
    char path[PATH_MAX];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
        return std::nullopt;
    return std::string(path, static_cast<std::size_t>(length));
}

RunningApplication applicationOfWindow(xcb_window_t window, Pid pid)
{
    RunningApplication application;
    application.processIdentifier = pid;
    if (std::optional<linux_backend::WindowClass> windowClass = linux_backend::windowClass(window)) {
        if (!windowClass->className.empty())
            application.bundleIdentifier = windowClass->className;
        if (!windowClass->instance.empty())
            application.localizedName = windowClass->instance;
    }
    if (pid > 0)
        application.bundlePath = executablePath(pid);
    return application;
}

// The application window that receives keyboard input: the active window, else (no window
// manager, or one that still names a window that is gone) the focused client. None when the
// input goes to no application (the root, the window manager's own windows).
std::optional<xcb_window_t> frontWindow()
{
    for (std::optional<xcb_window_t> candidate : {linux_backend::activeWindow(), linux_backend::focusedClientWindow()})
        if (candidate && linux_backend::isApplicationWindow(*candidate))
            return candidate;
    return std::nullopt;
}

// The window of a process that counts as its focused one: the front window when the process
// owns it, else its topmost mapped client window. A process that is not known (pid 0: its
// window does not name it) has only the front window, when that names no process either.
std::optional<xcb_window_t> focusedWindowOf(Pid pid)
{
    if (pid <= 0) {
        std::optional<xcb_window_t> front = frontWindow();
        if (front && !linux_backend::windowPid(*front))
            return front;
        return std::nullopt;
    }
    for (std::optional<xcb_window_t> candidate : {linux_backend::activeWindow(), linux_backend::focusedClientWindow()})
        if (candidate && linux_backend::windowPid(*candidate) == pid)
            return candidate;
    std::optional<std::vector<xcb_window_t>> stacked = linux_backend::stackedClientWindows();
    std::vector<xcb_window_t> windows = stacked ? *stacked : linux_backend::clientWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (linux_backend::windowPid(*it) == pid && linux_backend::isMapped(*it))
            return *it;
    return std::nullopt;
}

AttributeResult elementValue(AccessibilityElement::Kind kind, Pid pid, xcb_window_t window)
{
    return {0, AccessibilityElementRef(new AccessibilityElement{kind, pid, window})};
}

} // namespace

std::optional<RunningApplication> frontmostApplication()
{
    linux_backend::ServerWaitLimit limit;
    std::optional<xcb_window_t> window = frontWindow();
    if (!window)
        return std::nullopt;
    return applicationOfWindow(*window, linux_backend::windowPid(*window).value_or(0));
}

std::optional<RunningApplication> runningApplication(Pid pid)
{
    linux_backend::ServerWaitLimit limit;
    if (pid <= 0 || !linux_backend::displayConnection())
        return std::nullopt;
    std::optional<xcb_window_t> window = focusedWindowOf(pid);
    if (!window) {
        for (xcb_window_t client : linux_backend::clientWindows())
            if (linux_backend::windowPid(client) == pid) {
                window = client;
                break;
            }
    }
    if (!window)
        return std::nullopt;
    return applicationOfWindow(*window, pid);
}

void releaseAccessibilityElement(AccessibilityElement* element) { delete element; }

AccessibilityElementRef createSystemWideElement()
{
    return AccessibilityElementRef(new AccessibilityElement{AccessibilityElement::Kind::systemWide, 0, XCB_NONE});
}

AccessibilityElementRef createApplicationElement(Pid pid)
{
    return AccessibilityElementRef(new AccessibilityElement{AccessibilityElement::Kind::application, pid, XCB_NONE});
}

// Every query is one or a few round trips to the X server; there is nothing to bound.
void setMessagingTimeout(AccessibilityElement&, float) {}

AttributeResult copyAttributeValue(AccessibilityElement& element, const char* attribute)
{
    linux_backend::ServerWaitLimit limit;
    if (!linux_backend::displayConnection())
        return {kAXErrorCannotComplete, std::monostate{}};
    const std::string name = attribute;
    switch (element.kind) {
    case AccessibilityElement::Kind::systemWide: {
        if (name != "AXFocusedApplication")
            return {kAXErrorAttributeUnsupported, std::monostate{}};
        std::optional<xcb_window_t> focused = linux_backend::focusedClientWindow();
        std::optional<Pid> pid = focused ? linux_backend::windowPid(*focused) : std::nullopt;
        if (!pid)
            return {kAXErrorNoValue, std::monostate{}};
        return elementValue(AccessibilityElement::Kind::application, *pid, XCB_NONE);
    }
    case AccessibilityElement::Kind::application: {
        if (name != "AXFocusedWindow")
            return {kAXErrorAttributeUnsupported, std::monostate{}};
        std::optional<xcb_window_t> window = focusedWindowOf(element.pid);
        if (!window)
            return {kAXErrorNoValue, std::monostate{}};
        return elementValue(AccessibilityElement::Kind::window, element.pid, *window);
    }
    case AccessibilityElement::Kind::window: {
        if (name != "AXTitle")
            return {kAXErrorAttributeUnsupported, std::monostate{}};
        std::optional<std::string> title = linux_backend::windowTitle(element.window);
        if (!title)
            return {kAXErrorNoValue, std::monostate{}};
        return {0, std::move(*title)};
    }
    }
    return {kAXErrorCannotComplete, std::monostate{}};
}

std::optional<Pid> elementPid(AccessibilityElement& element)
{
    linux_backend::ServerWaitLimit limit;
    switch (element.kind) {
    case AccessibilityElement::Kind::application:
        return element.pid;
    case AccessibilityElement::Kind::window:
        return linux_backend::windowPid(element.window);
    case AccessibilityElement::Kind::systemWide:
        break;
    }
    return std::nullopt;
}

} // namespace platform
