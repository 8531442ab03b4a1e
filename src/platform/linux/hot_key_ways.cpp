// Hot keys and the release watch where the window system has no way of its own: sway's
// bindings on sway, the kernel's input devices on other Wayland compositors (and on sway when
// KORVANE_HOT_KEYS=kernel). X11 keeps its grabs and XKB state, KDE its shortcut service for hot
// keys. Under Xwayland and without a window system the devices serve when they can be read (or
// are asked for), else what served before. The way is chosen at the first use, so that no other
// command opens a device or asks sway anything.
#include "platform/linux/hot_key_ways.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "platform/linux/kernel/calls.h"
#include "platform/linux/kernel/uinput_keyboard.h"
#include "platform/linux/keymaps.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/window_system.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/sway_bindings.h"
#include "platform/linux/wlroots/sway_ipc.h"

namespace platform::linux_backend {
namespace {

enum class HotKeyWay { windowSystem, sway, kernel };

bool kernelForced()
{
    const char* value = std::getenv("KORVANE_HOT_KEYS");
    return value && std::string_view(value) == "kernel";
}

HotKeyWay choiceOfHotKeyWay(WindowSystem system)
{
    if (system == WindowSystem::x11)
        return HotKeyWay::windowSystem;
    const bool forced = kernelForced();
    // KDE's shortcut service holds hot keys for any program, with no permission.
    if (system == WindowSystem::kde)
        return forced ? HotKeyWay::kernel : HotKeyWay::windowSystem;
    if (system == WindowSystem::wayland) {
        if (forced)
            return HotKeyWay::kernel;
        int fd = wlroots::connectSwayIpc();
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

// The release watch goes the hot keys' way, but on KDE: its shortcut service signals a release
// when any key of the shortcut goes up, not the first modifier, so the devices serve there when
// they can be read.
HotKeyWay releaseWay()
{
    static const HotKeyWay way = [] {
        if (windowSystem() != WindowSystem::kde)
            return hotKeyWay();
        return kernelForced() || kernel::devicesReadable() ? HotKeyWay::kernel : HotKeyWay::windowSystem;
    }();
    return way;
}

const HotKeyCalls& hotKeys()
{
    switch (hotKeyWay()) {
    case HotKeyWay::sway:
        return wlroots::WLROOTS_HOT_KEYS;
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
    switch (releaseWay()) {
    case HotKeyWay::sway:
        return wlroots::heldSwayHotKeyFlags().value_or(0);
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
        if (wlroots::heldSwayHotKeyFlags())
            return std::nullopt;
        return std::string("sway tells the helper of a release only for the hot keys of a running --hotkeys, and none "
                           "runs (KORVANE_HOT_KEYS=kernel reads the keyboards instead)\n");
    }
    int fd = wlroots::connectSwayIpc();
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
        switch (need == WindowSystemNeed::hotKeys ? hotKeyWay() : releaseWay()) {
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
} // namespace

const WindowSystemCalls& withHotKeyWay(const WindowSystemCalls& base, bool kernelKeyboard)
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

bool kernelHotKeysOnConsole()
{
    windowSystemCalls();
    return windowSystem() == WindowSystem::none && hotKeyWay() == HotKeyWay::kernel;
}

} // namespace platform::linux_backend
