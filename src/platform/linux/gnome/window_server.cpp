// GNOME shows its workspaces to no client on Wayland: neither a protocol nor an open D-Bus
// interface tells which workspace a window is on.
#include "platform/linux/gnome/calls.h"

namespace platform::gnome {
namespace {

bool asked = false;

std::optional<Value> spacesForWindow(std::int64_t)
{
    asked = true;
    return std::nullopt;
}

std::optional<Value> displaySpaces() { return std::nullopt; }

} // namespace

bool workspacesAsked() { return asked; }

const linux_backend::WindowServerCalls GNOME_WINDOW_SERVER{spacesForWindow, displaySpaces};

} // namespace platform::gnome
