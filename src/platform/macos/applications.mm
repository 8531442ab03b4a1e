// Running applications through AppKit (NSWorkspace, NSRunningApplication); accessibility
// elements through the accessibility API (HIServices).
#include "platform/applications.h"

#import <AppKit/AppKit.h>
#include <ApplicationServices/ApplicationServices.h>

#include "platform/macos/core_foundation.h"
#include "platform/macos/run_loop.h"

namespace platform {

static_assert(sizeof(Pid) == sizeof(pid_t));

// Always holds an element: a refused creation gives an empty handle instead.
struct AccessibilityElement {
    macos::CFOwned<AXUIElementRef> element;
};

namespace {

std::optional<std::string> optionalText(NSString* text)
{
    if (!text)
        return std::nullopt;
    return macos::textFromCFString((__bridge CFStringRef)text);
}

RunningApplication describe(NSRunningApplication* application)
{
    RunningApplication described;
    described.processIdentifier = application.processIdentifier;
    described.bundleIdentifier = optionalText(application.bundleIdentifier);
    described.localizedName = optionalText(application.localizedName);
    if (NSURL* location = application.bundleURL)
        described.bundlePath = optionalText(location.path); // percent escapes decoded, no trailing slash
    return described;
}

// How long any query of an element waits for its application to answer. Without a bound of its
// own an element waits the process's global timeout, several seconds by default, so a hung front
// application held "--frontmost" up for twice that. A busy but live application answers well
// within this; a query that times out fails (kAXErrorCannotComplete) and counts as no value.
constexpr float ACCESSIBILITY_TIMEOUT_S = 0.25f;

// Takes over a new element, bounded by ACCESSIBILITY_TIMEOUT_S until its user sets another bound.
AccessibilityElementRef wrap(AXUIElementRef owned)
{
    if (!owned)
        return nullptr;
    // The bound is per element: one set on another element, even an equal one, does not carry
    // over (setting it on the system-wide element alone changes the process-wide default).
    (void)AXUIElementSetMessagingTimeout(owned, ACCESSIBILITY_TIMEOUT_S);
    return AccessibilityElementRef(new AccessibilityElement{macos::adoptCF(owned)});
}

} // namespace

std::optional<RunningApplication> frontmostApplication()
{
    @autoreleasepool {
        macos::handlePendingMainRunLoopSources();
        NSRunningApplication* application = [[NSWorkspace sharedWorkspace] frontmostApplication];
        if (!application)
            return std::nullopt;
        return describe(application);
    }
}

std::optional<RunningApplication> runningApplication(Pid pid)
{
    @autoreleasepool {
        NSRunningApplication* application = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
        if (!application)
            return std::nullopt;
        return describe(application);
    }
}

void releaseAccessibilityElement(AccessibilityElement* element) { delete element; }

AccessibilityElementRef createSystemWideElement() { return wrap(AXUIElementCreateSystemWide()); }

AccessibilityElementRef createApplicationElement(Pid pid) { return wrap(AXUIElementCreateApplication(pid)); }

void setMessagingTimeout(AccessibilityElement& element, float seconds)
{
    (void)AXUIElementSetMessagingTimeout(element.element.get(), seconds);
}

AttributeResult copyAttributeValue(AccessibilityElement& element, const char* attribute)
{
    macos::CFOwned<CFStringRef> name = macos::createCFString(attribute);
    if (!name)
        return {kAXErrorIllegalArgument, std::monostate{}};
    CFTypeRef copied = nullptr;
    AXError status = AXUIElementCopyAttributeValue(element.element.get(), name.get(), &copied);
    macos::CFOwned<CFTypeRef> value = macos::adoptCF(copied);
    if (status != kAXErrorSuccess || !value)
        return {static_cast<std::int32_t>(status), std::monostate{}};
    CFTypeID type = CFGetTypeID(value.get());
    if (type == AXUIElementGetTypeID()) {
        // The element takes over the one reference of the copy.
        AXUIElementRef found = static_cast<AXUIElementRef>(std::exchange(value.ref, nullptr));
        return {0, wrap(found)};
    }
    if (type == CFStringGetTypeID())
        return {0, macos::textFromCFString(static_cast<CFStringRef>(value.get()))};
    return {0, OtherAttributeValue{}};
}

std::optional<Pid> elementPid(AccessibilityElement& element)
{
    pid_t pid = 0;
    if (AXUIElementGetPid(element.element.get(), &pid) != kAXErrorSuccess)
        return std::nullopt;
    return static_cast<Pid>(pid);
}

} // namespace platform
