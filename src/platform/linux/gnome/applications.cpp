// Applications on GNOME are those registered with the accessibility bus; the frontmost is the
// one whose window is the active one. A window element holds its application's process: the
// accessibility bus numbers no windows.
#include "platform/linux/executable_path.h"
#include "platform/linux/gnome/accessibility_bus.h"
#include "platform/linux/gnome/calls.h"
#include "platform/linux/whole_file.h"
#include "platform/linux/wayland/elements.h"
#include "platform/linux/wayland/window_values.h"

namespace platform::gnome {
namespace {

using Kind = AccessibilityElement::Kind;
using wayland::answersAttribute;
using wayland::elementValue;

// A window element's number: the one window of its application that the bus tells of.
constexpr std::int64_t ACTIVE_WINDOW_NUMBER = 1;

// The app id of the desktop entry that launched the process, as GLib's launcher (GNOME's shell,
// the file manager) tells the process itself: GIO_LAUNCHED_DESKTOP_FILE, which counts only
// when GIO_LAUNCHED_DESKTOP_FILE_PID is the process (its children inherit both).
std::optional<std::string> launchedAppId(Pid pid)
{
    const std::string environ = linux_backend::readWholeFile("/proc/" + std::to_string(pid) + "/environ").value_or(std::string());
    std::optional<std::string> desktopFile;
    bool launchedHere = false;
    for (std::size_t start = 0; start < environ.size();) {
        std::size_t end = environ.find('\0', start);
        if (end == std::string::npos)
            end = environ.size();
        const std::string_view entry(environ.data() + start, end - start);
        if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE="))
            desktopFile = std::string(entry.substr(26));
        else if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            launchedHere = entry.substr(30) == std::to_string(pid);
        start = end + 1;
    }
    if (!launchedHere || !desktopFile || !desktopFile->ends_with(".desktop"))
        return std::nullopt;
    const std::size_t slash = desktopFile->rfind('/');
    std::string id = desktopFile->substr(slash == std::string::npos ? 0 : slash + 1);
    id.resize(id.size() - 8);
    if (id.empty())
        return std::nullopt;
    return id;
}

RunningApplication runningOf(const AccessibleApplication& accessible)
{
    RunningApplication application;
    application.processIdentifier = accessible.pid;
    // The app id names the application as on other desktops, and as remote-desktop clients
    // are known; else the name it registered with (GTK: its program name).
    const std::string id = launchedAppId(accessible.pid).value_or(accessible.name);
    if (!id.empty()) {
        application.bundleIdentifier = id;
        application.localizedName = wayland::desktopEntryNameOf(id).value_or(accessible.name.empty() ? id : accessible.name);
    }
    application.bundlePath = linux_backend::executablePath(accessible.pid);
    return application;
}

std::optional<RunningApplication> frontmost()
{
    std::optional<AccessibleApplication> active = activeApplication();
    return active ? std::optional(runningOf(*active)) : std::nullopt;
}

std::optional<RunningApplication> running(Pid pid)
{
    std::optional<AccessibleApplication> accessible = accessibleApplication(pid);
    return accessible ? std::optional(runningOf(*accessible)) : std::nullopt;
}

AttributeResult copyAttribute(const AccessibilityElement& element, const char* attribute)
{
    if (!answersAttribute(element, attribute))
        return {kAXErrorAttributeUnsupported, std::monostate{}};
    if (element.kind == Kind::systemWide) {
        std::optional<AccessibleApplication> active = activeApplication();
        return active ? elementValue(Kind::application, active->pid, 0) : AttributeResult{kAXErrorNoValue, std::monostate{}};
    }
    std::optional<AccessibleApplication> accessible = accessibleApplication(element.pid);
    if (!accessible || !accessible->activeTitle)
        return {kAXErrorNoValue, std::monostate{}};
    if (element.kind == Kind::application)
        return elementValue(Kind::window, element.pid, ACTIVE_WINDOW_NUMBER);
    return {0, *accessible->activeTitle};
}

std::optional<Pid> elementPid(const AccessibilityElement& element)
{
    if (element.kind == Kind::systemWide)
        return std::nullopt;
    return element.pid;
}

} // namespace

const linux_backend::ApplicationCalls GNOME_APPLICATIONS{frontmost, running, copyAttribute, elementPid};

} // namespace platform::gnome
