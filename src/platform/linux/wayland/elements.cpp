/*
 * Answers accessibility queries from a compositor's window list. copyWindowAttribute lets
 * answersAttribute reject attributes the element's kind does not have, then calls the one reader
 * for that kind; elementValue wraps the next element of the chain. Nothing is cached, so each step
 * sees the window list as it is at that moment.
 */
#include "platform/linux/wayland/elements.h"

#include <climits>
#include <string>

namespace platform::wayland {

using Kind = AccessibilityElement::Kind;

AttributeResult elementValue(Kind kind, Pid pid, std::int64_t window)
{
    return {0, AccessibilityElementRef(new AccessibilityElement{kind, pid, window})};
}

bool answersAttribute(const AccessibilityElement& element, const char* attribute)
{
    const char* wanted = element.kind == Kind::systemWide ? "AXFocusedApplication"
                         : element.kind == Kind::application ? "AXFocusedWindow" : "AXTitle";
    return std::string(attribute) == wanted;
}

AttributeResult copyWindowAttribute(const WindowReaders& windows, const AccessibilityElement& element, const char* attribute)
{
    // Checked before any reader runs, which keeps two failures apart: AXTitle asked of an
    // application is unsupported, while AXFocusedWindow of an application without a window has no
    // value.
    if (!answersAttribute(element, attribute))
        return {kAXErrorAttributeUnsupported, std::monostate{}};
    if (element.kind == Kind::systemWide) {
        std::optional<Pid> pid = windows.focusedPid();
        // The application element carries window 0 because its window is looked up by pid only
        // when asked for.
        return pid ? elementValue(Kind::application, *pid, 0) : AttributeResult{kAXErrorNoValue, std::monostate{}};
    }
    if (element.kind == Kind::application) {
        // Window numbers travel as 32-bit numbers in the window list, as X window ids do.
        std::optional<std::int64_t> window = windows.focusedWindowOf(element.pid);
        // Accepts 1 to 4294967295; 0, negative numbers and 4294967296 count as no window.
        if (!window || *window <= 0 || *window > std::int64_t{UINT32_MAX})
            return {kAXErrorNoValue, std::monostate{}};
        return elementValue(Kind::window, element.pid, *window);
    }
    std::optional<std::string> title = windows.windowTitle(element.window);
    if (!title)
        return {kAXErrorNoValue, std::monostate{}};
    return {0, std::move(*title)};
}

std::optional<Pid> windowElementPid(const WindowReaders& windows, const AccessibilityElement& element)
{
    switch (element.kind) {
    case Kind::application:
        return element.pid;
    case Kind::window:
        return windows.windowPid(element.window);
    case Kind::systemWide:
        break;
    }
    return std::nullopt;
}

} // namespace platform::wayland
