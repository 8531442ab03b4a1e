// Applications and accessibility elements, answered by the window system of the run.
#include "platform/applications.h"

#include "platform/linux/window_system_calls.h"

namespace platform {
namespace {

const linux_backend::ApplicationCalls& calls() { return *linux_backend::windowSystemCalls().applications; }

} // namespace

std::optional<RunningApplication> frontmostApplication() { return calls().frontmost(); }

std::optional<RunningApplication> runningApplication(Pid pid) { return calls().running(pid); }

void releaseAccessibilityElement(AccessibilityElement* element) { delete element; }

AccessibilityElementRef createSystemWideElement()
{
    return AccessibilityElementRef(new AccessibilityElement{AccessibilityElement::Kind::systemWide, 0, 0});
}

AccessibilityElementRef createApplicationElement(Pid pid)
{
    return AccessibilityElementRef(new AccessibilityElement{AccessibilityElement::Kind::application, pid, 0});
}

// Every query is one or a few round trips to the window system, each bounded on its own.
void setMessagingTimeout(AccessibilityElement&, float) {}

AttributeResult copyAttributeValue(AccessibilityElement& element, const char* attribute)
{
    return calls().copyAttribute(element, attribute);
}

std::optional<Pid> elementPid(AccessibilityElement& element) { return calls().elementPid(element); }

} // namespace platform
