#include "platform/linux/window_system.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/applications.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/session.h"

namespace platform::linux_backend {
namespace {

constexpr std::string_view FORCE_WAYLAND = "wayland";
constexpr std::string_view FORCE_X11 = "x11";

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

SessionEnvironment readEnvironment()
{
    return {variable("KORVANE_SESSION"), variable("WAYLAND_DISPLAY"), variable("XDG_RUNTIME_DIR"),
            variable("XDG_SESSION_TYPE"), variable("DISPLAY")};
}

// A connected socket to the compositor, or -1. Connecting is how a socket left behind by a
// compositor that is gone tells itself apart from a live one.
int connectSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Choice {
    bool made = false;
    WindowSystem system = WindowSystem::none;
    bool displayNamed = false;  // DISPLAY was set (for the wording of refusals)
};

Choice& choice()
{
    static Choice state;
    if (state.made)
        return state;
    state.made = true;
    const SessionEnvironment environment = readEnvironment();
    state.displayNamed = x11Named(environment);
    if (std::optional<std::string> path = waylandSocketPath(environment)) {
        int fd = connectSocket(*path);
        if (fd >= 0 && wayland::connectCompositor(fd)) {
            state.system = wayland::offersVirtualKeyboard() ? WindowSystem::wayland : WindowSystem::waylandThroughX11;
            return state;
        }
    }
    state.system = state.displayNamed ? WindowSystem::x11 : WindowSystem::none;
    return state;
}

} // namespace

std::optional<std::string> waylandSocketPath(const SessionEnvironment& environment)
{
    if (environment.forced == FORCE_X11)
        return std::nullopt;
    std::string name = environment.waylandDisplay;
    if (name.empty() && (environment.sessionType == "wayland" || environment.forced == FORCE_WAYLAND))
        name = "wayland-0";
    if (name.empty())
        return std::nullopt;
    if (name.front() == '/')
        return name;
    if (environment.runtimeDir.empty())
        return std::nullopt;
    return environment.runtimeDir + "/" + name;
}

bool x11Named(const SessionEnvironment& environment)
{
    return environment.forced != FORCE_WAYLAND && !environment.display.empty();
}

WindowSystem windowSystem() { return choice().system; }

bool waylandKeyboard() { return windowSystem() == WindowSystem::wayland; }

bool x11InUse()
{
    WindowSystem system = windowSystem();
    return system == WindowSystem::x11 || system == WindowSystem::waylandThroughX11;
}

bool x11InputReachesFocus()
{
    if (windowSystem() != WindowSystem::waylandThroughX11)
        return true;
    // The keys of XTEST go to the X focus; under PointerRoot, to whatever X window is under the
    // pointer, whatever the compositor has focused. Only an application's X window that the X
    // server names as focused is known to be where the user is.
    return platform::frontmostApplication().has_value();
}

} // namespace platform::linux_backend

namespace platform {

std::optional<std::string> windowSystemRefusal(WindowSystemNeed need)
{
    using linux_backend::WindowSystem;
    const linux_backend::Choice& chosen = linux_backend::choice();
    switch (chosen.system) {
    case WindowSystem::none:
        // Input commands answer with their status and the STATE line, as they always have.
        if (need == WindowSystemNeed::postEvents || need == WindowSystemNeed::heldKeys)
            return std::nullopt;
        return std::string("no window system: neither WAYLAND_DISPLAY nor DISPLAY names one that can be reached\n");
    case WindowSystem::x11:
    case WindowSystem::waylandThroughX11:
        if (linux_backend::displayConnection() && !linux_backend::displayBroken()) {
            if (chosen.system == WindowSystem::waylandThroughX11 && need == WindowSystemNeed::postEvents &&
                !linux_backend::x11InputReachesFocus())
                return std::string("the Wayland compositor offers no virtual keyboard, and no application's X window "
                                   "holds the focus: nothing can be typed into the focused window\n");
            return std::nullopt;
        }
        if ((need == WindowSystemNeed::postEvents && chosen.system == WindowSystem::x11) || need == WindowSystemNeed::heldKeys)
            return std::nullopt;
        if (chosen.system == WindowSystem::waylandThroughX11)
            return std::string("the Wayland compositor offers no virtual keyboard, and no X server (Xwayland) can be "
                               "reached through DISPLAY\n");
        return std::string("cannot reach the X server named by DISPLAY\n");
    case WindowSystem::wayland:
        return wayland::refusal(need);
    }
    return std::nullopt;
}

} // namespace platform
