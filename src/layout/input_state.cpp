#include "layout/input_state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "text/output.h"
#include "text/utf8.h"
#include "keys/key_tables.h"
#include "layout/current_layout.h"
#include "platform/input_sources.h"
#include "platform/processes.h"
#include "platform/session.h"
#include "platform/value.h"

namespace korvane {
namespace {

struct ModifierName {
    std::string_view name;
    platform::CGEventFlags mask;
};

// Held modifiers are always named in this order, whatever order they were pressed in.
constexpr std::array<ModifierName, 6> MODIFIER_NAMES{{
    {"command", platform::kCGEventFlagMaskCommand},
    {"shift", platform::kCGEventFlagMaskShift},
    {"option", platform::kCGEventFlagMaskAlternate},
    {"control", platform::kCGEventFlagMaskControl},
    {"fn", platform::kCGEventFlagMaskSecondaryFn},
    {"capslock", platform::kCGEventFlagMaskAlphaShift},
}};

// How long the focus query may wait for the focused application to answer.
constexpr float FOCUS_QUERY_TIMEOUT_S = 0.1f;
constexpr std::uint32_t PROCESS_NAME_BUFFER_SIZE = 256;

// Answers the application's bundle identifier, else its name; nothing when it has neither.
std::optional<std::string> applicationLabel(const platform::RunningApplication& application)
{
    // An empty text names nothing: a label is never empty.
    if (application.bundleIdentifier && !application.bundleIdentifier->empty())
        return application.bundleIdentifier;
    if (application.localizedName && !application.localizedName->empty())
        return application.localizedName;
    return std::nullopt;
}

// Writes a process as its label and its id in brackets.
std::string processReference(std::string_view label, platform::Pid pid)
{
    return std::string(label) + "[" + std::to_string(pid) + "]";
}

// Answers the integer as a process id when it is one.
std::optional<platform::Pid> asPid(const platform::Value* value)
{
    const std::int64_t* number = value ? platform::asInteger(*value) : nullptr;
    if (!number || *number < std::numeric_limits<platform::Pid>::min() || *number > std::numeric_limits<platform::Pid>::max())
        return std::nullopt;
    return static_cast<platform::Pid>(*number);
}

// Answers the front field; the frontmost application is labelled without a process-name lookup.
std::string frontField()
{
    std::optional<platform::RunningApplication> front = platform::frontmostApplication();
    if (!front)
        return "none";
    return processReference(applicationLabel(*front).value_or("?"), front->processIdentifier);
}

// Answers the focus field; the system-wide element and the queried value go to the caller,
// which releases them only after the line is out.
std::string focusField(platform::AccessibilityElementRef& systemWide, platform::AttributeValue& focused)
{
    systemWide = platform::createSystemWideElement();
    if (!systemWide)
        return "error(0)";
    platform::setMessagingTimeout(*systemWide, FOCUS_QUERY_TIMEOUT_S);
    platform::AttributeResult result = platform::copyAttributeValue(*systemWide, "AXFocusedApplication");
    focused = std::move(result.value);
    if (result.status != 0)
        return "error(" + std::to_string(result.status) + ")";
    auto* element = std::get_if<platform::AccessibilityElementRef>(&focused);
    if (!element || !*element)
        return "error(0)";
    std::optional<platform::Pid> pid = platform::elementPid(**element);
    if (!pid)
        return "error(0)";
    return processReference(processLabel(*pid), *pid);
}

// Answers the owner of the frontmost layer-0 window; only the first such window counts.
std::string topWindowField()
{
    std::optional<platform::Value> list = platform::copyWindowList();
    const platform::Array* windows = list ? platform::asArray(*list) : nullptr;
    if (!windows)
        return "none";
    for (const platform::Value& window : *windows)
        if (!platform::asTextKeyedDictionary(window))
            return "none";
    for (const platform::Value& window : *windows) {
        const platform::Dictionary& entries = *platform::asTextKeyedDictionary(window);
        const platform::Value* layer = platform::lookup(entries, "kCGWindowLayer");
        const std::int64_t* layerNumber = layer ? platform::asInteger(*layer) : nullptr;
        if (!layerNumber || *layerNumber != 0)
            continue;
        std::optional<platform::Pid> owner = asPid(platform::lookup(entries, "kCGWindowOwnerPID"));
        return owner ? processReference(processLabel(*owner), *owner) : "none";
    }
    return "none";
}

// Answers the process holding secure input, else whether secure input is on at all.
std::string secureInputField()
{
    std::optional<platform::Value> session = platform::copySessionDictionary();
    const platform::Dictionary* entries = session ? platform::asTextKeyedDictionary(*session) : nullptr;
    std::optional<platform::Pid> holder = entries ? asPid(platform::lookup(*entries, "kCGSSessionSecureInputPID")) : std::nullopt;
    if (holder && *holder > 0)
        return processReference(processLabel(*holder), *holder);
    return platform::isSecureEventInputEnabled() ? "on" : "off";
}

// Answers what the V key types now, quoted, so that layout switches show.
std::string vKeyField()
{
    std::optional<std::optional<std::string>> typed =
        withCurrentLayout([](const KeyboardLayout& layout) { return translateKey(layout, VK_V); });
    if (!typed || !*typed)
        return "none";
    return "\"" + **typed + "\"";
}

} // namespace

// Prints the STATE line: who gets keyboard input now, the layout, held keys and permissions.
void printInputState()
{
    platform::AccessibilityElementRef systemWide;
    platform::AttributeValue focused;

    std::vector<std::string> fields;
    fields.push_back("front=" + frontField());
    fields.push_back("focus=" + focusField(systemWide, focused));
    fields.push_back("topWindow=" + topWindowField());
    fields.push_back("secureInput=" + secureInputField());
    if (std::optional<std::string> input = platform::currentInputSourceId())
        fields.push_back("input=" + *input);
    fields.push_back("vKey=" + vKeyField());
    // Where the window system does not tell which keys are held, "none" would be a guess.
    if (platform::windowSystemRefusal(platform::WindowSystemNeed::heldKeys))
        fields.push_back("held=?");
    else
        fields.push_back("held=" + modifierNames(platform::eventSourceFlagsState(platform::kCGEventSourceStateHIDSystemState)));
    fields.push_back(std::string("trusted=") + (platform::isProcessTrusted() ? "1" : "0"));
    fields.push_back(std::string("postAccess=") + (platform::preflightPostEventAccess() ? "1" : "0"));

    std::string value;
    for (const std::string& field : fields) {
        if (!value.empty())
            value += ' ';
        value += field;
    }
    // Names and titles come from other programs: line-safe, so none can start a line of its own.
    printTagged("STATE ", value);
}

// Answers the bundle identifier, the application name or the process name; "?" when none.
std::string processLabel(platform::Pid pid)
{
    if (std::optional<platform::RunningApplication> application = platform::runningApplication(pid))
        if (std::optional<std::string> label = applicationLabel(*application))
            return *label;
    char buffer[PROCESS_NAME_BUFFER_SIZE] = {};
    if (platform::processName(pid, buffer, PROCESS_NAME_BUFFER_SIZE) > 0) {
        const char* end = std::find(buffer, buffer + PROCESS_NAME_BUFFER_SIZE, '\0');
        std::string name = repairUtf8(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        if (!name.empty())
            return name;
    }
    return "?";
}

// Names the modifiers in the flags in a fixed order, joined by ","; "none" when there is none.
std::string modifierNames(platform::CGEventFlags flags)
{
    std::string names;
    for (const ModifierName& modifier : MODIFIER_NAMES) {
        if ((flags & modifier.mask) != modifier.mask)
            continue;
        if (!names.empty())
            names += ',';
        names += modifier.name;
    }
    return names.empty() ? "none" : names;
}

} // namespace korvane
