#include "platform/linux/window_system.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/gnome/calls.h"
#include "platform/linux/kernel/calls.h"
#include "platform/linux/kernel/uinput_keyboard.h"
#include "platform/linux/keymaps.h"
#include "platform/linux/wayland/calls.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wayland/sway_bindings.h"
#include "platform/linux/wayland/sway_ipc.h"
#include "platform/linux/window_system_calls.h"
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
            state.system = wayland::offersVirtualKeyboard() ? WindowSystem::wayland : WindowSystem::waylandThroughX11;
            if (state.system == WindowSystem::waylandThroughX11 && gnome::offersRemoteDesktop())
                state.system = WindowSystem::gnome;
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
    &wayland::WAYLAND_KEYBOARD,
    &wayland::WAYLAND_APPLICATIONS,
    &wayland::WAYLAND_SESSION,
    &wayland::WAYLAND_WINDOW_SERVER,
    &wayland::WAYLAND_HOT_KEYS,
    &wayland::WAYLAND_INPUT_SOURCES,
    wayland::refusal,
};
constexpr WindowSystemCalls GNOME_CALLS{
    &gnome::GNOME_KEYBOARD, &gnome::GNOME_APPLICATIONS, &gnome::GNOME_SESSION,      &gnome::GNOME_WINDOW_SERVER,
    &gnome::GNOME_HOT_KEYS, &gnome::GNOME_INPUT_SOURCES, gnome::refusal,
};

// Hot keys and the release watch where the window system has no way of its own: sway's
// bindings on sway, the kernel's input devices on other Wayland compositors (and on sway when
// KORVANE_HOT_KEYS=kernel). X11 keeps its grabs and XKB state. Under Xwayland and without a
// window system the devices serve when they can be read (or are asked for), else what served
// before. The way is chosen at the first use, so that no other command opens a device or asks
// sway anything.
enum class HotKeyWay { windowSystem, sway, kernel };

HotKeyWay choiceOfHotKeyWay(WindowSystem system)
{
    if (system == WindowSystem::x11)
        return HotKeyWay::windowSystem;
    const bool forced = variable("KORVANE_HOT_KEYS") == "kernel";
    if (system == WindowSystem::wayland) {
        if (forced)
            return HotKeyWay::kernel;
        int fd = wayland::connectSwayIpc();
        if (fd < 0)
            return HotKeyWay::kernel;
        ::close(fd);
        return HotKeyWay::sway;
    }
    return forced || kernel::devicesReadable() ? HotKeyWay::kernel : HotKeyWay::windowSystem;
}

const WindowSystemCalls* baseCalls = nullptr; // the window system's own tables

HotKeyWay hotKeyWay()
{
    static const HotKeyWay way = choiceOfHotKeyWay(windowSystem());
    return way;
}

const HotKeyCalls& hotKeys()
{
    switch (hotKeyWay()) {
    case HotKeyWay::sway:
        return wayland::WAYLAND_HOT_KEYS;
    case HotKeyWay::kernel:
        return kernel::KERNEL_HOT_KEYS;
    case HotKeyWay::windowSystem:
        break;
    }
    return *baseCalls->hotKeys;
}

std::int32_t installHotKeyHandler(HotKeyHandler handler) { return hotKeys().installHandler(handler); }
std::int32_t registerHotKey(KeyCode key, std::uint32_t modifiers, HotKeyId id) { return hotKeys().registerKey(key, modifiers, id); }
void runHotKeyLoop() { hotKeys().runLoop(); }
void stopHotKeyLoop() { hotKeys().stopLoop(); }
constexpr HotKeyCalls CHOSEN_HOT_KEYS{installHotKeyHandler, registerHotKey, runHotKeyLoop, stopHotKeyLoop};

// Set once the release watcher has asked for the modifier state: the STATE line's held keys
// read the same call and stay the window system's.
bool modifierStateAsked = false;

CGEventFlags heldFlags()
{
    if (!modifierStateAsked)
        return baseCalls->keyboard->heldFlags();
    switch (hotKeyWay()) {
    case HotKeyWay::sway:
        return wayland::heldSwayHotKeyFlags().value_or(0);
    case HotKeyWay::kernel:
        return kernel::heldFlags();
    case HotKeyWay::windowSystem:
        break;
    }
    return baseCalls->keyboard->heldFlags();
}

std::optional<std::string> swayRefusal(WindowSystemNeed need)
{
    if (need == WindowSystemNeed::modifierState) {
        if (wayland::heldSwayHotKeyFlags())
            return std::nullopt;
        return std::string("sway tells the helper of a release only for the hot keys of a running --hotkeys, and none "
                           "runs (KORVANE_HOT_KEYS=kernel reads the keyboards instead)\n");
    }
    int fd = wayland::connectSwayIpc();
    if (fd < 0)
        return std::string("sway's IPC (SWAYSOCK) cannot be reached\n");
    ::close(fd);
    return std::nullopt;
}

// The held keys of the STATE line stay the window system's: the devices are opened for hot
// keys and the release watch only.
std::optional<std::string> chosenRefusal(WindowSystemNeed need)
{
    if (need == WindowSystemNeed::hotKeys || need == WindowSystemNeed::modifierState) {
        modifierStateAsked = modifierStateAsked || need == WindowSystemNeed::modifierState;
        switch (hotKeyWay()) {
        case HotKeyWay::sway:
            return swayRefusal(need);
        case HotKeyWay::kernel:
            return kernel::refusal(need);
        case HotKeyWay::windowSystem:
            break;
        }
    }
    return baseCalls->refusal(need);
}

// The keymap that the compositor applies to every keyboard it reads, for the kernel keyboard:
// the seat's; on a seat without a keyboard yet, xkbcommon's defaults, which compositors take too.
std::optional<CurrentKeymap> compositorKeymap()
{
    static xkb_keymap* keymap = [] {
        xkb_context* context = newQuietContext();
        std::optional<std::string> text = wayland::seatKeymap();
        xkb_keymap* seat = context && text ? xkb_keymap_new_from_string(context, text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                        XKB_KEYMAP_COMPILE_NO_FLAGS)
                                           : nullptr;
        xkb_context_unref(context); // the keymap holds its own reference
        return seat ? seat : defaultKeymap();
    }();
    if (!keymap)
        return std::nullopt;
    return CurrentKeymap{keymap, 0};
}

bool kernelKeyboardChosen = false;

std::optional<std::string> kernelKeyboardRefusal(WindowSystemNeed need)
{
    if (need == WindowSystemNeed::postEvents && kernelKeyboardChosen)
        return std::nullopt;
    return chosenRefusal(need);
}

// The calls of the window system with the hot keys and the held modifiers of the way chosen,
// and, for a compositor that offers a client no way to post keys, the kernel keyboard when
// /dev/uinput may be written.
const WindowSystemCalls& withHotKeyWay(const WindowSystemCalls& base, bool kernelKeyboard = false)
{
    static WindowSystemCalls calls;
    static KeyboardCalls keyboard;
    baseCalls = &base;
    calls = base;
    keyboard = *base.keyboard;
    keyboard.heldFlags = heldFlags;
    calls.keyboard = &keyboard;
    calls.hotKeys = &CHOSEN_HOT_KEYS;
    calls.refusal = chosenRefusal;
    if (kernelKeyboard && kernel::uinputWritable() && compositorKeymap()) {
        kernelKeyboardChosen = true;
        calls.keyboard = &kernel::uinputKeyboardCalls(keyboard, compositorKeymap);
        calls.refusal = kernelKeyboardRefusal;
    }
    return calls;
}

} // namespace

bool kernelHotKeysOnConsole()
{
    windowSystemCalls();
    return windowSystem() == WindowSystem::none && hotKeyWay() == HotKeyWay::kernel;
}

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
