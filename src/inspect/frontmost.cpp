/*
 * Prints tagged lines about the application in front, answering 0 once one is found and 1
 * otherwise. Its process id then leads to the title in steps: application element, focused window,
 * window title. A failure in those steps only drops the TITLE line; the status stays 0.
 */
#include "inspect/frontmost.h"

#include <optional>
#include <string>
#include <variant>

#include "text/output.h"
#include "text/utf8.h"
#include "platform/applications.h"
#include "platform/keyboard.h"
#include "platform/session.h"
#include "platform/streams.h"

namespace korvane {
namespace {

// The title of the application's focused window, when one with a non-empty text title is found.
std::optional<std::string> focusedWindowTitle(platform::Pid pid)
{
    platform::AccessibilityElementRef application = platform::createApplicationElement(pid);
    if (!application)
        return std::nullopt;
    platform::AttributeResult window = platform::copyAttributeValue(*application, "AXFocusedWindow");
    auto* windowElement = std::get_if<platform::AccessibilityElementRef>(&window.value);
    // The status is tested along with the value: get_if gives null when the attribute holds
    // another type, and the reference it finds may itself be empty, which the next read would
    // dereference.
    if (window.status != 0 || !windowElement || !*windowElement)
        return std::nullopt;
    platform::AttributeResult title = platform::copyAttributeValue(**windowElement, "AXTitle");
    const std::string* text = std::get_if<std::string>(&title.value);
    if (title.status != 0 || !text || text->empty())
        return std::nullopt;
    return *text;
}

} // namespace

// Reports the frontmost application's name, bundle, location and, when trusted, window title.
std::int32_t printFrontmost()
{
    const std::optional<platform::RunningApplication> application = platform::frontmostApplication();
    if (!application) {
        if (std::optional<std::string> refusal = platform::windowSystemRefusal(platform::WindowSystemNeed::windows))
            platform::writeError(*refusal);
        return 1;
    }
    // NAME and BUNDLE are printed even when unknown, with empty text; PATH and TITLE are left out
    // instead.
    printTagged("NAME ", repairUtf8(application->localizedName.value_or("")));
    printTagged("BUNDLE ", repairUtf8(application->bundleIdentifier.value_or("")));
    if (application->bundlePath)
        printTagged("PATH ", repairUtf8(*application->bundlePath));
    // Lacking trust is no failure here: the lines already printed stand, and only the title is
    // skipped.
    if (!platform::isProcessTrusted())
        return 0;
    if (std::optional<std::string> title = focusedWindowTitle(application->processIdentifier))
        printTagged("TITLE ", repairUtf8(*title));
    return 0;
}

} // namespace korvane
