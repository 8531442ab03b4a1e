#include "platform/linux/wayland/elements.h"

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

} // namespace platform::wayland
