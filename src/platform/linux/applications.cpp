// Not yet on X: no applications are known.
#include "platform/applications.h"

namespace platform {

struct AccessibilityElement {};

std::optional<RunningApplication> frontmostApplication() { return std::nullopt; }
std::optional<RunningApplication> runningApplication(Pid) { return std::nullopt; }
void releaseAccessibilityElement(AccessibilityElement* element) { delete element; }
AccessibilityElementRef createSystemWideElement() { return AccessibilityElementRef(new AccessibilityElement{}); }
AccessibilityElementRef createApplicationElement(Pid) { return AccessibilityElementRef(new AccessibilityElement{}); }
void setMessagingTimeout(AccessibilityElement&, float) {}
AttributeResult copyAttributeValue(AccessibilityElement&, const char*) { return {-25204, std::monostate{}}; }
std::optional<Pid> elementPid(AccessibilityElement&) { return std::nullopt; }

} // namespace platform
