// Applications on X are the owners of managed client windows: a window's _NET_WM_PID names the
// process, its WM_CLASS class the application (in place of a bundle identifier) and its
// instance name the application's name; the executable stands in for the bundle location.
#include "platform/applications.h"

#include <climits>
#include <map>
#include <string>
#include <unistd.h>

#include "platform/linux/x11/display.h"
#include "platform/linux/x11/x_properties.h"
#include "platform/linux/executable_path.h"
#include "platform/linux/wayland/windows.h"
#include "platform/linux/window_system.h"
#include "platform/linux/x11/x_windows.h"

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

// The executable of a process, read again only once this process has acted.
std::optional<std::string> cachedExecutablePath(Pid pid)
{
    static std::uint64_t readAt = 0;
    static std::map<Pid, std::optional<std::string>> paths;
    if (readAt != linux_backend::actionCount()) {
        readAt = linux_backend::actionCount();
        paths.clear();
    }
    auto found = paths.find(pid);
    if (found == paths.end())
        found = paths.emplace(pid, linux_backend::executablePath(pid)).first;
    return found->second;
}

// The process that a window names.
std::optional<Pid> windowPid(xcb_window_t window) { return linux_backend::windowFacts({window}).front().pid; }

struct FoundWindow {
    xcb_window_t window = XCB_NONE;
    linux_backend::WindowFacts facts;
};

RunningApplication applicationOfWindow(const FoundWindow& found, Pid pid)
{
    RunningApplication application;
    application.processIdentifier = pid;
    if (const std::optional<linux_backend::WindowClass>& windowClass = found.facts.windowClass) {
        if (!windowClass->className.empty())
            application.bundleIdentifier = windowClass->className;
        if (!windowClass->instance.empty())
            application.localizedName = windowClass->instance;
    }
    if (pid > 0)
        application.bundlePath = cachedExecutablePath(pid);
    return application;
}

std::optional<FoundWindow> withFacts(std::optional<xcb_window_t> window)
{
    if (!window)
        return std::nullopt;
    return FoundWindow{*window, linux_backend::windowFacts({*window}).front()};
}

// The windows that receive keyboard input, in the order they count: the active window, else
// (no window manager, or one that still names a window that is gone) the focused client. The
// focused client is looked for only when the active window does not answer the question.
template <typename Answers>
std::optional<FoundWindow> firstInputWindow(const linux_backend::FocusFacts& focus, Answers answers)
{
    // The focus window is asked about with the active one: the same round trip serves the
    // search for its client, here or in a later question.
    std::vector<xcb_window_t> asked;
    for (std::optional<xcb_window_t> window : {focus.active, focus.focus})
        if (window)
            asked.push_back(*window);
    linux_backend::windowFacts(asked);
    if (std::optional<FoundWindow> active = withFacts(focus.active); active && answers(*active))
        return active;
    if (!focus.focus)
        return std::nullopt;
    if (std::optional<FoundWindow> client = withFacts(linux_backend::clientWindowOf(*focus.focus)); client && answers(*client))
        return client;
    return std::nullopt;
}

// The application window that receives keyboard input. None when the input goes to no
// application (the root, the window manager's own windows).
std::optional<FoundWindow> frontWindow()
{
    linux_backend::FocusFacts focus = linux_backend::focusFacts();
    return firstInputWindow(focus, [&](const FoundWindow& found) {
        return linux_backend::isApplicationWindow(found.window, found.facts, focus.clients);
    });
}

// The window of a process that counts as its focused one: the front window when the process
// owns it, else its topmost mapped client window. A process that is not known (pid 0: its
// window does not name it) has only the front window, when that names no process either.
std::optional<FoundWindow> focusedWindowOf(Pid pid)
{
    if (pid <= 0) {
        std::optional<FoundWindow> front = frontWindow();
        if (front && !front->facts.pid)
            return front;
        return std::nullopt;
    }
    linux_backend::FocusFacts focus = linux_backend::focusFacts();
    if (std::optional<FoundWindow> input = firstInputWindow(focus, [&](const FoundWindow& found) { return found.facts.pid == pid; }))
        return input;
    std::optional<std::vector<xcb_window_t>> stacked = linux_backend::stackedClientWindows();
    std::vector<xcb_window_t> windows = stacked ? *stacked : focus.clients.value_or(std::vector<xcb_window_t>{});
    std::vector<linux_backend::WindowFacts> facts = linux_backend::windowFacts(windows);
    for (std::size_t i = windows.size(); i-- > 0;)
        if (facts[i].pid == pid && facts[i].mapped)
            return FoundWindow{windows[i], facts[i]};
    return std::nullopt;
}

AttributeResult elementValue(AccessibilityElement::Kind kind, Pid pid, xcb_window_t window)
{
    return {0, AccessibilityElementRef(new AccessibilityElement{kind, pid, window})};
}

// The same questions answered by a wlroots compositor; a window element holds the compositor's
// window id.
AttributeResult copyWaylandAttribute(const AccessibilityElement& element, const std::string& name)
{
    using Kind = AccessibilityElement::Kind;
    const char* wanted = element.kind == Kind::systemWide ? "AXFocusedApplication"
                         : element.kind == Kind::application ? "AXFocusedWindow" : "AXTitle";
    if (name != wanted)
        return {kAXErrorAttributeUnsupported, std::monostate{}};
    if (element.kind == Kind::systemWide) {
        std::optional<Pid> pid = wayland::focusedPid();
        return pid ? elementValue(Kind::application, *pid, XCB_NONE) : AttributeResult{kAXErrorNoValue, std::monostate{}};
    }
    if (element.kind == Kind::application) {
        std::optional<std::int64_t> window = wayland::focusedWindowOf(element.pid);
        if (!window || *window <= 0 || *window > std::int64_t{UINT32_MAX})
            return {kAXErrorNoValue, std::monostate{}};
        return elementValue(Kind::window, element.pid, static_cast<xcb_window_t>(*window));
    }
    std::optional<std::string> title = wayland::windowTitle(element.window);
    if (!title)
        return {kAXErrorNoValue, std::monostate{}};
    return {0, std::move(*title)};
}

} // namespace

std::optional<RunningApplication> frontmostApplication()
{
    if (linux_backend::waylandKeyboard())
        return wayland::frontmostApplication();
    linux_backend::ServerWaitLimit limit;
    std::optional<FoundWindow> front = frontWindow();
    if (!front)
        return std::nullopt;
    return applicationOfWindow(*front, front->facts.pid.value_or(0));
}

std::optional<RunningApplication> runningApplication(Pid pid)
{
    if (linux_backend::waylandKeyboard())
        return wayland::runningApplication(pid);
    linux_backend::ServerWaitLimit limit;
    if (pid <= 0 || !linux_backend::displayConnection())
        return std::nullopt;
    std::optional<FoundWindow> found = focusedWindowOf(pid);
    if (!found) {
        std::vector<xcb_window_t> clients = linux_backend::clientWindows();
        std::vector<linux_backend::WindowFacts> facts = linux_backend::windowFacts(clients);
        for (std::size_t i = 0; i < clients.size() && !found; ++i)
            if (facts[i].pid == pid)
                found = FoundWindow{clients[i], facts[i]};
    }
    if (!found)
        return std::nullopt;
    return applicationOfWindow(*found, pid);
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
    if (linux_backend::waylandKeyboard())
        return copyWaylandAttribute(element, attribute);
    linux_backend::ServerWaitLimit limit;
    if (!linux_backend::displayConnection())
        return {kAXErrorCannotComplete, std::monostate{}};
    const std::string name = attribute;
    switch (element.kind) {
    case AccessibilityElement::Kind::systemWide: {
        if (name != "AXFocusedApplication")
            return {kAXErrorAttributeUnsupported, std::monostate{}};
        std::optional<xcb_window_t> focused = linux_backend::focusedClientWindow();
        std::optional<Pid> pid = focused ? windowPid(*focused) : std::nullopt;
        if (!pid)
            return {kAXErrorNoValue, std::monostate{}};
        return elementValue(AccessibilityElement::Kind::application, *pid, XCB_NONE);
    }
    case AccessibilityElement::Kind::application: {
        if (name != "AXFocusedWindow")
            return {kAXErrorAttributeUnsupported, std::monostate{}};
        std::optional<FoundWindow> found = focusedWindowOf(element.pid);
        if (!found)
            return {kAXErrorNoValue, std::monostate{}};
        return elementValue(AccessibilityElement::Kind::window, element.pid, found->window);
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
    if (linux_backend::waylandKeyboard() && element.kind == AccessibilityElement::Kind::window)
        return wayland::windowPid(element.window);
    linux_backend::ServerWaitLimit limit;
    switch (element.kind) {
    case AccessibilityElement::Kind::application:
        return element.pid;
    case AccessibilityElement::Kind::window:
        return windowPid(element.window);
    case AccessibilityElement::Kind::systemWide:
        break;
    }
    return std::nullopt;
}

} // namespace platform
