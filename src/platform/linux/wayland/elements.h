#pragma once
// The accessibility elements under a Wayland compositor, walked as a focus chain: the system-wide
// element answers its focused application, an application its focused window, a window its
// title. A window element holds the compositor's own number for the window.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/window_system_calls.h"

namespace platform::wayland {

// A new element of the kind, as an attribute's value.
AttributeResult elementValue(AccessibilityElement::Kind kind, Pid pid, std::int64_t window);
// True when the attribute is the one that the element's kind answers in the chain.
bool answersAttribute(const AccessibilityElement& element, const char* attribute);

// A compositor's window list, as far as the chain reads it.
struct WindowReaders {
    std::optional<Pid> (*focusedPid)();
    // The window of the process that counts as its focused one.
    std::optional<std::int64_t> (*focusedWindowOf)(Pid pid);
    std::optional<std::string> (*windowTitle)(std::int64_t window);
    std::optional<Pid> (*windowPid)(std::int64_t window);
};
// The attribute of an element of the chain, from the window list.
AttributeResult copyWindowAttribute(const WindowReaders& windows, const AccessibilityElement& element, const char* attribute);
// The process of an element of the chain; nothing for the system-wide element.
std::optional<Pid> windowElementPid(const WindowReaders& windows, const AccessibilityElement& element);

} // namespace platform::wayland
