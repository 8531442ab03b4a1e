#include "platform/linux/window_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/gnome/calls.h"
#include "platform/linux/kde/calls.h"
#include "platform/linux/kernel/calls.h"
#include "platform/linux/kernel/uinput_keyboard.h"
#include "platform/linux/keymaps.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/window_system_calls.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/sway_bindings.h"
#include "platform/linux/wlroots/sway_ipc.h"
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

WayEnvironment readEnvironment()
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

// What the choice finds out before it reads the table: whether a compositor answers, and the
// globals it offers. Asking mutter's session bus costs more, so its row asks only when reached.
struct Probe {
    bool compositor = false;
    bool virtualKeyboard = false;
    bool kwin = false;
    bool displayNamed = false; // DISPLAY was set and Wayland is not forced
    // The compositor took the connection but did not answer within the wait limit: a live
    // session that is stuck or starved. Its Xwayland sees none of its Wayland windows, so
    // typing there would send the keys nowhere and look like success.
    bool compositorSilent = false;
};

// Where hot keys, or the modifier state of the release watch, come from. Resolved at their first
// use, so that no other command opens a device or asks sway anything.
enum class HotKeySource {
    own,                 // the way's own tables
    ownUnlessForced,     // the way's own; the kernel's input devices when KORVANE_HOT_KEYS=kernel
    devicesWhenReadable, // the devices when they can be read (or are asked for), else the way's own
    swayElseDevices,     // sway's bindings when its IPC answers, else (or when asked) the devices
};

struct WayRow {
    Way way;
    bool (*detected)(const Probe& probe);
    // The way's own tables: keys, applications, windows, its hot keys, layouts and refusals.
    WindowSystemCalls calls;
    // Makes the keyboard when the way is chosen, in place of calls.keyboard; null: that one.
    const KeyboardCalls* (*madeKeyboard)();
    HotKeySource hotKeys;
    HotKeySource releaseWatch;
};

bool compositorWithVirtualKeyboard(const Probe& probe) { return probe.compositor && probe.virtualKeyboard; }
bool kwin(const Probe& probe) { return probe.compositor && probe.kwin; }
bool mutterWithRemoteDesktop(const Probe& probe) { return probe.compositor && gnome::offersRemoteDesktop(); }
bool anyCompositor(const Probe& probe) { return probe.compositor; }
bool displayNamed(const Probe& probe) { return probe.displayNamed && !probe.compositorSilent; }
bool always(const Probe&) { return true; }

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

bool kernelKeyboardMade = false;

// Keys through a kernel keyboard of the run's own when /dev/uinput may be written, else through
// Xwayland.
const KeyboardCalls* kernelElseXwaylandKeyboard()
{
    x11::allowDisplay(true);
    if (kernel::uinputWritable() && compositorKeymap()) {
        kernelKeyboardMade = true;
        return &kernel::uinputKeyboardCalls(x11::X11_KEYBOARD, compositorKeymap);
    }
    return &x11::X11_KEYBOARD;
}

const KeyboardCalls* x11Keyboard()
{
    x11::allowDisplay(false);
    return &x11::X11_KEYBOARD;
}

std::optional<std::string> xwaylandInputRefusal(WindowSystemNeed need)
{
    if (need == WindowSystemNeed::postEvents && kernelKeyboardMade)
        return std::nullopt;
    return x11::x11Refusal(need);
}

// The table of ways, in the order they are tried: the first row whose way is detected serves the
// run. A reachable compositor comes first: under Wayland, DISPLAY names Xwayland, which sees only
// X windows. A run with no window system takes the X11 tables, which answer as without a display.
constexpr WayRow WAYS[] = {
    {Way::wlroots, compositorWithVirtualKeyboard,
     {&wlroots::WLROOTS_KEYBOARD, &wlroots::WLROOTS_APPLICATIONS, &wlroots::WLROOTS_SESSION,
      &wlroots::WLROOTS_WINDOW_SERVER, &wlroots::WLROOTS_HOT_KEYS, &wlroots::WLROOTS_INPUT_SOURCES, wlroots::refusal},
     nullptr, HotKeySource::swayElseDevices, HotKeySource::swayElseDevices},
    // KDE's shortcut service signals a release when any key of the shortcut goes up, not the
    // first modifier, so the devices watch releases when they can be read.
    {Way::kde, kwin,
     {&kde::KDE_KEYBOARD, &kde::KDE_APPLICATIONS, &kde::KDE_SESSION, &kde::KDE_WINDOW_SERVER, &kde::KDE_HOT_KEYS,
      &kde::KDE_INPUT_SOURCES, kde::refusal},
     nullptr, HotKeySource::ownUnlessForced, HotKeySource::devicesWhenReadable},
    {Way::gnome, mutterWithRemoteDesktop,
     {&gnome::GNOME_KEYBOARD, &gnome::GNOME_APPLICATIONS, &gnome::GNOME_SESSION, &gnome::GNOME_WINDOW_SERVER,
      &gnome::GNOME_HOT_KEYS, &gnome::GNOME_INPUT_SOURCES, gnome::refusal},
     nullptr, HotKeySource::devicesWhenReadable, HotKeySource::devicesWhenReadable},
    {Way::xwaylandInput, anyCompositor,
     {&x11::X11_KEYBOARD, &x11::X11_APPLICATIONS, &x11::X11_SESSION, &x11::X11_WINDOW_SERVER, &x11::X11_HOT_KEYS, &x11::X11_INPUT_SOURCES,
      xwaylandInputRefusal},
     kernelElseXwaylandKeyboard, HotKeySource::devicesWhenReadable, HotKeySource::devicesWhenReadable},
    {Way::x11, displayNamed,
     {&x11::X11_KEYBOARD, &x11::X11_APPLICATIONS, &x11::X11_SESSION, &x11::X11_WINDOW_SERVER, &x11::X11_HOT_KEYS, &x11::X11_INPUT_SOURCES, x11::x11Refusal},
     x11Keyboard, HotKeySource::own, HotKeySource::own},
    {Way::none, always,
     {&x11::X11_KEYBOARD, &x11::X11_APPLICATIONS, &x11::X11_SESSION, &x11::X11_WINDOW_SERVER, &x11::X11_HOT_KEYS, &x11::X11_INPUT_SOURCES, x11::x11Refusal},
     nullptr, HotKeySource::devicesWhenReadable, HotKeySource::devicesWhenReadable},
};

Probe probe()
{
    Probe found;
    const WayEnvironment environment = readEnvironment();
    found.displayNamed = x11Named(environment);
    if (std::optional<std::string> path = waylandSocketPath(environment)) {
        int fd = connectSocket(*path);
        if (fd >= 0 && wayland::connectCompositor(fd)) {
            found.compositor = true;
            found.virtualKeyboard = wayland::offersVirtualKeyboard();
            found.kwin = wayland::isKWin();
        } else if (fd >= 0 && wayland::compositorDisplay()) {
            found.compositorSilent = true;
        }
    }
    return found;
}

// The run's way and its tables, chosen at the first question.
struct Chosen {
    const WayRow* row = nullptr;
    WindowSystemCalls calls{};
};

const Chosen& chosen()
{
    static const Chosen choice = [] {
        const Probe found = probe();
        const WayRow* row = std::find_if(std::begin(WAYS), std::end(WAYS), [&](const WayRow& way) { return way.detected(found); });
        Chosen made{row, row->calls};
        if (row->madeKeyboard)
            made.calls.keyboard = row->madeKeyboard();
        return made;
    }();
    return choice;
}

bool kernelForced()
{
    const char* value = std::getenv("KORVANE_HOT_KEYS");
    return value && std::string_view(value) == "kernel";
}

// What serves hot keys or the release watch, once its source is resolved.
enum class Served { own, sway, devices };

Served resolve(HotKeySource source)
{
    switch (source) {
    case HotKeySource::own:
        return Served::own;
    case HotKeySource::ownUnlessForced:
        return kernelForced() ? Served::devices : Served::own;
    case HotKeySource::devicesWhenReadable:
        return kernelForced() || kernel::devicesReadable() ? Served::devices : Served::own;
    case HotKeySource::swayElseDevices: {
        if (kernelForced())
            return Served::devices;
        int fd = wlroots::connectSwayIpc();
        if (fd < 0)
            return Served::devices;
        ::close(fd);
        return Served::sway;
    }
    }
    return Served::own;
}

Served hotKeysServed()
{
    static const Served served = resolve(chosen().row->hotKeys);
    return served;
}

Served releaseWatchServed()
{
    static const Served served = resolve(chosen().row->releaseWatch);
    return served;
}

// Set once the release watch has asked for the modifier state: until then the held keys of the
// STATE line are the way's own, and the devices are opened for hot keys and releases only.
bool modifierStateAsked = false;

std::optional<std::string> swayRefusal(WindowSystemNeed need)
{
    if (need == WindowSystemNeed::modifierState) {
        if (wlroots::heldSwayHotKeyModifiers())
            return std::nullopt;
        return std::string("sway tells the helper of a release only for the hot keys of a running --hotkeys, and none "
                           "runs (KORVANE_HOT_KEYS=kernel reads the keyboards instead)\n");
    }
    return wlroots::swayHotKeysFailure();
}

std::optional<std::string> refusal(WindowSystemNeed need)
{
    if (need == WindowSystemNeed::hotKeys || need == WindowSystemNeed::modifierState) {
        modifierStateAsked = modifierStateAsked || need == WindowSystemNeed::modifierState;
        switch (need == WindowSystemNeed::hotKeys ? hotKeysServed() : releaseWatchServed()) {
        case Served::sway:
            return swayRefusal(need);
        case Served::devices:
            return kernel::refusal(need);
        case Served::own:
            break;
        }
    }
    return chosen().calls.refusal(need);
}

} // namespace

std::optional<std::string> waylandSocketPath(const WayEnvironment& environment)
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

bool x11Named(const WayEnvironment& environment)
{
    return environment.forced != FORCE_WAYLAND && !environment.display.empty();
}

Way chosenWay() { return chosen().row->way; }

const WindowSystemCalls& windowSystemCalls() { return chosen().calls; }

const HotKeyCalls& hotKeyCalls()
{
    switch (hotKeysServed()) {
    case Served::sway:
        return wlroots::WLROOTS_HOT_KEYS;
    case Served::devices:
        return kernel::KERNEL_HOT_KEYS;
    case Served::own:
        break;
    }
    return *chosen().calls.hotKeys;
}

ModifierKeys heldModifierKeys()
{
    if (modifierStateAsked)
        switch (releaseWatchServed()) {
        case Served::sway:
            return wlroots::heldSwayHotKeyModifiers().value_or(0);
        case Served::devices:
            return kernel::heldModifiers();
        case Served::own:
            break;
        }
    return chosen().calls.keyboard->heldModifiers();
}

} // namespace platform::linux_backend

namespace platform {

std::optional<std::string> windowSystemRefusal(WindowSystemNeed need)
{
    using linux_backend::Way;
    if (linux_backend::chosenWay() == Way::none) {
        // Input commands answer with their status and the STATE line, as they always have.
        if (need == WindowSystemNeed::postEvents || need == WindowSystemNeed::heldKeys)
            return std::nullopt;
        // On the console the kernel's keyboards, when they serve, give hot keys and releases.
        if ((need == WindowSystemNeed::hotKeys || need == WindowSystemNeed::modifierState) &&
            linux_backend::hotKeysServed() == linux_backend::Served::devices)
            return linux_backend::refusal(need);
        if (wayland::compositorDisplay() && wayland::compositorBroken())
            return std::string("the Wayland compositor took the connection but did not answer\n");
        return std::string("no window system: neither WAYLAND_DISPLAY nor DISPLAY names one that can be reached\n");
    }
    return linux_backend::refusal(need);
}

} // namespace platform
