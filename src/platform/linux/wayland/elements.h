#pragma once
// The accessibility elements of a Wayland session, walked as a focus chain: the system-wide
// element answers its focused application, an application its focused window, a window its
// title. A window element holds the compositor's own number for the window.

#include <cstdint>

#include "platform/linux/window_system_calls.h"

namespace platform::wayland {

// A new element of the kind, as an attribute's value.
AttributeResult elementValue(AccessibilityElement::Kind kind, Pid pid, std::int64_t window);
// True when the attribute is the one that the element's kind answers in the chain.
bool answersAttribute(const AccessibilityElement& element, const char* attribute);

} // namespace platform::wayland
