#include "platform/linux/window_system.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/gnome/calls.h"
#include "platform/linux/hot_key_ways.h"
#include "platform/linux/kde/calls.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/window_system_calls.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/x11/calls.h"
#include "platform/linux/x11/display.h"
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
            // Without a virtual keyboard: KWin by its own globals, mutter by its remote-desktop
            // interface on the session bus, else Xwayland.
            state.system = wayland::offersVirtualKeyboard() ? WindowSystem::wayland
                           : wayland::isKWin()              ? WindowSystem::kde
                           : gnome::offersRemoteDesktop()   ? WindowSystem::gnome
                                                            : WindowSystem::waylandThroughX11;
            return state;
        }
    }
    state.system = state.displayNamed ? WindowSystem::x11 : WindowSystem::none;
    return state;
}

// The X11 calls answer as without a display when there is none: a run with no window system
// takes them too.
constexpr WindowSystemCalls X11_CALLS{
    &X11_KEYBOARD, &X11_APPLICATIONS, &X11_SESSION, &X11_WINDOW_SERVER, &X11_HOT_KEYS, &X11_INPUT_SOURCES, x11Refusal,
};
constexpr WindowSystemCalls WAYLAND_CALLS{
    &wlroots::WLROOTS_KEYBOARD,
    &wlroots::WLROOTS_APPLICATIONS,
    &wlroots::WLROOTS_SESSION,
    &wlroots::WLROOTS_WINDOW_SERVER,
    &wlroots::WLROOTS_HOT_KEYS,
    &wlroots::WLROOTS_INPUT_SOURCES,
    wlroots::refusal,
};
constexpr WindowSystemCalls GNOME_CALLS{
    &gnome::GNOME_KEYBOARD, &gnome::GNOME_APPLICATIONS, &gnome::GNOME_SESSION,      &gnome::GNOME_WINDOW_SERVER,
    &gnome::GNOME_HOT_KEYS, &gnome::GNOME_INPUT_SOURCES, gnome::refusal,
};

constexpr WindowSystemCalls KDE_CALLS{
    &kde::KDE_KEYBOARD, &kde::KDE_APPLICATIONS, &kde::KDE_SESSION,     &kde::KDE_WINDOW_SERVER,
    &kde::KDE_HOT_KEYS, &kde::KDE_INPUT_SOURCES, kde::refusal,
};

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

const WindowSystemCalls& windowSystemCalls()
{
    static const WindowSystemCalls* chosen = nullptr;
    if (chosen)
        return *chosen;
    switch (windowSystem()) {
    case WindowSystem::wayland:
        chosen = &withHotKeyWay(WAYLAND_CALLS);
        break;
    case WindowSystem::gnome:
        chosen = &withHotKeyWay(GNOME_CALLS);
        break;
    case WindowSystem::kde:
        chosen = &withHotKeyWay(KDE_CALLS);
        break;
    case WindowSystem::x11:
    case WindowSystem::waylandThroughX11:
        allowDisplay(windowSystem() == WindowSystem::waylandThroughX11);
        [[fallthrough]];
    case WindowSystem::none:
        chosen = windowSystem() == WindowSystem::x11 ? &X11_CALLS
                                                      : &withHotKeyWay(X11_CALLS, windowSystem() == WindowSystem::waylandThroughX11);
        break;
    }
    return *chosen;
}

} // namespace platform::linux_backend

namespace platform {

std::optional<std::string> windowSystemRefusal(WindowSystemNeed need)
{
    if (linux_backend::windowSystem() == linux_backend::WindowSystem::none) {
        // Input commands answer with their status and the STATE line, as they always have.
        if (need == WindowSystemNeed::postEvents || need == WindowSystemNeed::heldKeys)
            return std::nullopt;
        // On the console the kernel's keyboards, when they serve, give hot keys and releases.
        if ((need == WindowSystemNeed::hotKeys || need == WindowSystemNeed::modifierState) &&
            linux_backend::kernelHotKeysOnConsole())
            return linux_backend::windowSystemCalls().refusal(need);
        return std::string("no window system: neither WAYLAND_DISPLAY nor DISPLAY names one that can be reached\n");
    }
    return linux_backend::windowSystemCalls().refusal(need);
}

} // namespace platform
