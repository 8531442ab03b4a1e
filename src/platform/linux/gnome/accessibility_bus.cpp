/*
 * Builds a list of the applications registered on the accessibility bus, with the process, name
 * and active window of each, and answers lookups from it. openBus() asks the session bus for the
 * accessibility bus's address and connects there; applications() then walks from the registry's
 * root to each application and on to its windows. Connection and list are kept in one shared
 * record, and the list is read again once the run's action count has changed. The helpers that
 * make calls use that record unchecked, so openBus() must have succeeded before them.
 */
#include "platform/linux/gnome/accessibility_bus.h"

#include <cstdint>
#include <vector>

#include "platform/linux/acting.h"
#include "platform/linux/dbus/sd_bus.h"
#include "platform/linux/gnome/remote_desktop.h"

namespace platform::gnome {
namespace {

using linux_backend::BusError;
using linux_backend::BusRef;
using linux_backend::MessageRef;
using linux_backend::SdBus;

constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
constexpr const char* ROOT_PATH = "/org/a11y/atspi/accessible/root";
// AT-SPI's ATSPI_STATE_ACTIVE: the window is the active one of the desktop.
constexpr std::uint32_t STATE_ACTIVE_BIT = 1u << 1;
// Each application answers for itself; one that is busy or hung must not hold the run up for
// long, so it counts as not registered after this.
constexpr std::uint64_t APPLICATION_CALL_TIMEOUT_US = 500000;

struct ObjectRef {
    std::string bus;
    std::string path;
};

// The connection is tried once for the whole process, while the list is renewed. The starting
// value of readAt matches no real action count, so the first request reads even when the count is
// still 0.
struct Known {
    bool opened = false;
    const SdBus* calls = nullptr;
    BusRef bus;
    std::string refusal;
    // What was read, good until the run acts.
    std::uint64_t readAt = UINT64_MAX;
    std::vector<AccessibleApplication> applications;
};

Known known;

bool openBus()
{
    if (known.opened)
        return known.bus != nullptr;
    // Marked before the attempt, so a failure is final: later calls return false at once and the
    // refusal text stays as it was first set.
    known.opened = true;
    known.calls = linux_backend::loadSdBus();
    sd_bus* session = sessionBus();
    if (!known.calls || !session) {
        known.refusal = "the session bus cannot be reached: the accessibility bus is found through it\n";
        return false;
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    int result = known.calls->call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                          &error.error, &reply, "");
    // Takes ownership on every path out; after a failed call the pointer is null and nothing is
    // released. The address read below points into this message, so it must outlive the use of the
    // address.
    MessageRef owned(reply);
    const char* address = nullptr;
    if (result < 0 || known.calls->message_read(reply, "s", &address) < 0 || !address || !*address) {
        known.refusal = "the accessibility bus (org.a11y.Bus) does not answer on the session bus\n";
        return false;
    }
    known.bus = linux_backend::openBusAt(address);
    if (!known.bus) {
        known.refusal = "the accessibility bus cannot be reached\n";
        return false;
    }
    // The limit holds for each call on this connection, not for a whole listing: an application
    // that hangs can use up half a second for its name and another half for its children.
    known.calls->set_method_call_timeout(known.bus.get(), APPLICATION_CALL_TIMEOUT_US);
    return true;
}

// The children (bus name and object path) of an accessible object.
std::vector<ObjectRef> children(const ObjectRef& object)
{
    std::vector<ObjectRef> found;
    const SdBus& c = *known.calls;
    BusError error;
    sd_bus_message* reply = nullptr;
    int result = c.call_method(known.bus.get(), object.bus.c_str(), object.path.c_str(), ACCESSIBLE, "GetChildren",
                               &error.error, &reply, "");
    MessageRef owned(reply);
    // The reply is an array of (bus name, path) structs, which has to be entered before its
    // elements can be read. A failed call gives an empty list, the same as an object without
    // children.
    if (result < 0 || c.message_enter_container(reply, 'a', "(so)") < 0)
        return found;
    const char* bus = nullptr;
    const char* path = nullptr;
    // A read gives 0 at the end of the array and a negative value on error; both end the loop and
    // keep what was found so far. The strings belong to the message, so they are copied into the
    // list.
    while (c.message_read(reply, "(so)", &bus, &path) > 0)
        found.push_back({bus, path});
    return found;
}

std::optional<std::string> accessibleName(const ObjectRef& object)
{
    const SdBus& c = *known.calls;
    BusError error;
    sd_bus_message* reply = nullptr;
    int result = c.call_method(known.bus.get(), object.bus.c_str(), object.path.c_str(),
                               "org.freedesktop.DBus.Properties", "Get", &error.error, &reply, "ss", ACCESSIBLE, "Name");
    MessageRef owned(reply);
    const char* name = nullptr;
    // Properties.Get wraps its answer in a variant, hence "v" followed by the expected content
    // "s". A name that is present but empty is returned as an empty string, not as nothing.
    if (result < 0 || c.message_read(reply, "v", "s", &name) < 0 || !name)
        return std::nullopt;
    return std::string(name);
}

bool isActive(const ObjectRef& object)
{
    const SdBus& c = *known.calls;
    BusError error;
    sd_bus_message* reply = nullptr;
    int result = c.call_method(known.bus.get(), object.bus.c_str(), object.path.c_str(), ACCESSIBLE, "GetState",
                               &error.error, &reply, "");
    MessageRef owned(reply);
    if (result < 0 || c.message_enter_container(reply, 'a', "u") < 0)
        return false;
    // The states come as an array of 32-bit words, and the first word holds states 0 to 31. A
    // first word of 2 has the active bit set; an empty array reads as 0 elements and counts as not
    // active.
    std::uint32_t low = 0;
    return c.message_read(reply, "u", &low) > 0 && (low & STATE_ACTIVE_BIT);
}

// The process of a connection to the accessibility bus, as the bus itself saw it connect.
std::optional<Pid> connectionPid(const std::string& bus)
{
    const SdBus& c = *known.calls;
    BusError error;
    sd_bus_message* reply = nullptr;
    int result = c.call_method(known.bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", &error.error, &reply, "s", bus.c_str());
    MessageRef owned(reply);
    std::uint32_t pid = 0;
    // Zero and values above INT32_MAX are turned away before the cast to Pid.
    if (result < 0 || c.message_read(reply, "u", &pid) < 0 || pid == 0 || pid > INT32_MAX)
        return std::nullopt;
    return static_cast<Pid>(pid);
}

const std::vector<AccessibleApplication>& applications()
{
    if (known.readAt == linux_backend::actionCount())
        return known.applications;
    // Recorded before the bus is opened, so an empty list after a failure is also kept until the
    // count changes. The reference returned here shows different contents after a later re-read,
    // so callers copy what they keep.
    known.readAt = linux_backend::actionCount();
    known.applications.clear();
    if (!openBus())
        return known.applications;
    for (const ObjectRef& registered : children({REGISTRY, ROOT_PATH})) {
        // The bus daemon answers this one, so a hung application still gets its pid. Without a pid
        // the entry is dropped, as nothing could look it up.
        std::optional<Pid> pid = connectionPid(registered.bus);
        if (!pid)
            continue;
        AccessibleApplication application;
        application.pid = *pid;
        // A failed name read leaves the name empty and keeps the entry.
        application.name = accessibleName(registered).value_or("");
        for (const ObjectRef& window : children(registered)) {
            if (isActive(window)) {
                application.active = true;
                // The search stops at the first active window. Its title may still be missing if
                // the name cannot be read, while the application counts as active.
                application.activeTitle = accessibleName(window);
                break;
            }
        }
        known.applications.push_back(std::move(application));
    }
    return known.applications;
}

} // namespace

std::optional<AccessibleApplication> activeApplication()
{
    // If several applications claim an active window, the first in registry order wins.
    for (const AccessibleApplication& application : applications())
        if (application.active)
            return application;
    return std::nullopt;
}

std::optional<AccessibleApplication> accessibleApplication(Pid pid)
{
    std::optional<AccessibleApplication> found;
    // A process may register more than once (a Qt application whose theme loads GTK): the
    // registration with the active window, else the first with a name, speaks for it.
    for (const AccessibleApplication& application : applications()) {
        if (application.pid != pid)
            continue;
        if (application.active)
            return application;
        // With none active and the names "", "a", "b" in order, the first entry is taken, "a"
        // replaces it because it has a name, and "b" changes nothing.
        if (!found || (found->name.empty() && !application.name.empty()))
            found = application;
    }
    return found;
}

std::optional<std::string> accessibilityRefusal()
{
    // Opens the bus if nothing has done so yet, so this can be asked before any lookup.
    if (!openBus())
        return known.refusal;
    return std::nullopt;
}

} // namespace platform::gnome
