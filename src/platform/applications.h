#pragma once
// Running applications and accessibility elements.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform {

using Pid = std::int32_t;

// What the program reads of a running application, taken when it is asked for.
struct RunningApplication {
    Pid processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundlePath; // file-system path of the bundle location
};

// The application that receives keyboard input, if any.
std::optional<RunningApplication> frontmostApplication();
// The running application of a process, if that process is one.
std::optional<RunningApplication> runningApplication(Pid pid);

// An accessibility element; each backend defines it.
struct AccessibilityElement;
void releaseAccessibilityElement(AccessibilityElement* element);
struct AccessibilityElementRelease {
    void operator()(AccessibilityElement* element) const noexcept { releaseAccessibilityElement(element); }
};
using AccessibilityElementRef = std::unique_ptr<AccessibilityElement, AccessibilityElementRelease>;

AccessibilityElementRef createSystemWideElement();
AccessibilityElementRef createApplicationElement(Pid pid);
// Bounds how long queries of the element wait for an answer; the outcome is not reported.
void setMessagingTimeout(AccessibilityElement& element, float seconds);

// A value of another kind than an element or a text.
struct OtherAttributeValue {};
// No value, an accessibility element, a text, or something else.
using AttributeValue = std::variant<std::monostate, AccessibilityElementRef, std::string, OtherAttributeValue>;
struct AttributeResult {
    std::int32_t status = 0; // 0 on success
    AttributeValue value;
};
// Copies an attribute ("AXFocusedApplication", "AXFocusedWindow", "AXTitle") of the element.
AttributeResult copyAttributeValue(AccessibilityElement& element, const char* attribute);
// The process of the element; nothing when the platform cannot tell it.
std::optional<Pid> elementPid(AccessibilityElement& element);

} // namespace platform
