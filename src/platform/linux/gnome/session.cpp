// GNOME tells a client neither the stacking order of the windows nor whether another client
// holds the whole keyboard. The top window is taken to be the active one, which GNOME raises.
#include "platform/linux/gnome/accessibility_bus.h"
#include "platform/linux/gnome/calls.h"

namespace platform::gnome {
namespace {

std::optional<Value> windowList()
{
    std::optional<AccessibleApplication> active = activeApplication();
    if (!active)
        return std::nullopt;
    Dictionary window{{Value{std::string("kCGWindowLayer")}, Value{std::int64_t{0}}},
                      {Value{std::string("kCGWindowOwnerPID")}, Value{std::int64_t{active->pid}}}};
    return Value{Array{Value{std::move(window)}}};
}

std::optional<Value> sessionDictionary() { return std::nullopt; }

bool secureInput() { return false; }

} // namespace

const linux_backend::SessionCalls GNOME_SESSION{windowList, sessionDictionary, secureInput};

} // namespace platform::gnome
