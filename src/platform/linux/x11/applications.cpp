// Applications on X are the owners of managed client windows: a window's _NET_WM_PID names the
// process, its WM_CLASS class the application (in place of a bundle identifier) and its
// instance name the application's name; the executable stands in for the bundle location.
#include <climits>
#include <map>
#include <string>

#include "platform/linux/executable_path.h"
#include "platform/linux/x11/calls.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/x_properties.h"
#include "platform/linux/x11/x_windows.h"

namespace platform::x11 {
namespace {

using Kind = AccessibilityElement::Kind;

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
std::optional<Pid> windowPid(xcb_window_t window) { return windowFacts({window}).front().pid; }

struct FoundWindow {
    xcb_window_t window = XCB_NONE;
    WindowFacts facts;
};

RunningApplication applicationOfWindow(const FoundWindow& found, Pid pid)
{
    RunningApplication application;
    application.processIdentifier = pid;
    if (const std::optional<WindowClass>& windowClass = found.facts.windowClass) {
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
    return FoundWindow{*window, windowFacts({*window}).front()};
}

// The windows that receive keyboard input, in the order they count: the active window, else
// (no window manager, or one that still names a window that is gone) the focused client. The
// focused client is looked for only when the active window does not answer the question.
template <typename Answers>
std::optional<FoundWindow> firstInputWindow(const FocusFacts& focus, Answers answers)
{
    // The focus window is asked about with the active one: the same round trip serves the
    // search for its client, here or in a later question.
    std::vector<xcb_window_t> asked;
    for (std::optional<xcb_window_t> window : {focus.active, focus.focus})
        if (window)
            asked.push_back(*window);
    windowFacts(asked);
    if (std::optional<FoundWindow> active = withFacts(focus.active); active && answers(*active))
        return active;
    if (!focus.focus)
        return std::nullopt;
    if (std::optional<FoundWindow> client = withFacts(clientWindowOf(*focus.focus)); client && answers(*client))
        return client;
    return std::nullopt;
}

// The application window that receives keyboard input. None when the input goes to no
// application (the root, the window manager's own windows).
std::optional<FoundWindow> frontWindow()
{
    FocusFacts focus = focusFacts();
    return firstInputWindow(focus, [&](const FoundWindow& found) {
        return isApplicationWindow(found.window, found.facts, focus.clients);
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
    FocusFacts focus = focusFacts();
    if (std::optional<FoundWindow> input = firstInputWindow(focus, [&](const FoundWindow& found) { return found.facts.pid == pid; }))
        return input;
    std::optional<std::vector<xcb_window_t>> stacked = stackedClientWindows();
    std::vector<xcb_window_t> windows = stacked ? *stacked : focus.clients.value_or(std::vector<xcb_window_t>{});
    std::vector<WindowFacts> facts = windowFacts(windows);
    for (std::size_t i = windows.size(); i-- > 0;)
        if (facts[i].pid == pid && facts[i].mapped)
            return FoundWindow{windows[i], facts[i]};
    return std::nullopt;
}

AttributeResult elementValue(Kind kind, Pid pid, xcb_window_t window)
{
    return {0, AccessibilityElementRef(new AccessibilityElement{kind, pid, window})};
}

// A window element holds an X window id; X window ids are 32-bit.
xcb_window_t xWindowOf(const AccessibilityElement& element) { return static_cast<xcb_window_t>(element.window); }

std::optional<RunningApplication> frontmost()
{
    ServerWaitLimit limit;
    std::optional<FoundWindow> front = frontWindow();
    if (!front)
        return std::nullopt;
    return applicationOfWindow(*front, front->facts.pid.value_or(0));
}

std::optional<RunningApplication> running(Pid pid)
{
    ServerWaitLimit limit;
    if (pid <= 0 || !displayConnection())
        return std::nullopt;
    std::optional<FoundWindow> found = focusedWindowOf(pid);
    if (!found) {
        std::vector<xcb_window_t> clients = clientWindows();
        std::vector<WindowFacts> facts = windowFacts(clients);
        for (std::size_t i = 0; i < clients.size() && !found; ++i)
            if (facts[i].pid == pid)
                found = FoundWindow{clients[i], facts[i]};
    }
    if (!found)
        return std::nullopt;
    return applicationOfWindow(*found, pid);
}

AttributeResult copyAttribute(const AccessibilityElement& element, const char* attribute)
{
    ServerWaitLimit limit;
    if (!displayConnection())
        return {kAXErrorCannotComplete, std::monostate{}};
    const std::string name = attribute;
    switch (element.kind) {
    case Kind::systemWide: {
        if (name != "AXFocusedApplication")
            return {kAXErrorAttributeUnsupported, std::monostate{}};
        std::optional<xcb_window_t> focused = focusedClientWindow();
        std::optional<Pid> pid = focused ? windowPid(*focused) : std::nullopt;
        if (!pid)
            return {kAXErrorNoValue, std::monostate{}};
        return elementValue(Kind::application, *pid, XCB_NONE);
    }
    case Kind::application: {
        if (name != "AXFocusedWindow")
            return {kAXErrorAttributeUnsupported, std::monostate{}};
        std::optional<FoundWindow> found = focusedWindowOf(element.pid);
        if (!found)
            return {kAXErrorNoValue, std::monostate{}};
        return elementValue(Kind::window, element.pid, found->window);
    }
    case Kind::window: {
        if (name != "AXTitle")
            return {kAXErrorAttributeUnsupported, std::monostate{}};
        std::optional<std::string> title = windowTitle(xWindowOf(element));
        if (!title)
            return {kAXErrorNoValue, std::monostate{}};
        return {0, std::move(*title)};
    }
    }
    return {kAXErrorCannotComplete, std::monostate{}};
}

std::optional<Pid> elementPid(const AccessibilityElement& element)
{
    ServerWaitLimit limit;
    switch (element.kind) {
    case Kind::application:
        return element.pid;
    case Kind::window:
        return windowPid(xWindowOf(element));
    case Kind::systemWide:
        break;
    }
    return std::nullopt;
}

} // namespace

const linux_backend::ApplicationCalls X11_APPLICATIONS{frontmost, running, copyAttribute, elementPid};

} // namespace platform::x11
