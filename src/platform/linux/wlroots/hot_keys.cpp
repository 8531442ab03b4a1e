// Hot keys on sway: bindings of the helper's own (sway_bindings), reported by sway as binding
// events on a subscribed IPC connection. Other wlroots compositors offer a client no global
// shortcut; the session layer gives them the kernel's input devices instead.
#include <vector>

#include "platform/linux/key_positions.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/sway_bindings.h"
#include "platform/linux/wlroots/sway_ipc.h"

namespace platform::wlroots {
namespace {

constexpr std::int32_t STATUS_NO_COMPOSITOR = -1;
constexpr std::int32_t STATUS_NO_KEY = -2;
constexpr std::int32_t STATUS_HELD = -3;
constexpr std::int32_t STATUS_REFUSED = -4;

HotKeyHandler installedHandler = nullptr;
int commands = -1;  // binds and unbinds
int events = -1;    // subscribed to binding events, before the first binding
bool loopStopped = false;
std::vector<HotKeyId> registered;

std::int32_t installHandler(HotKeyHandler handler)
{
    if (wayland::compositorBroken())
        return STATUS_NO_COMPOSITOR;
    commands = connectSwayIpc();
    events = connectSwayIpc();
    if (commands < 0 || events < 0 || !subscribeSwayBindings(events))
        return STATUS_NO_COMPOSITOR;
    installedHandler = handler;
    return 0;
}

std::int32_t registerKey(KeyCode key, std::uint32_t carbonModifiers, HotKeyId id)
{
    if (!installedHandler)
        return STATUS_NO_COMPOSITOR;
    const std::uint8_t keycode = linux_backend::xKeycodeForKey(key);
    if (keycode == 0)
        return STATUS_NO_KEY;
    const CGEventFlags flags = linux_backend::hotKeyFlags(carbonModifiers);
    switch (bindSwayHotKey(commands, SwayHotKey{id.id, flags, keycode})) {
    case BindResult::bound:
        registered.push_back(id);
        return 0;
    case BindResult::held:
        return STATUS_HELD;
    case BindResult::refused:
        return STATUS_REFUSED;
    case BindResult::lost:
        return STATUS_NO_COMPOSITOR;
    }
    return STATUS_REFUSED;
}

// Until sway goes away; the end of input ends the run before that, and the guardian then takes
// the bindings away.
void runLoop()
{
    while (!loopStopped) {
        std::optional<std::string> command = nextSwayBindingCommand(events, -1);
        if (!command)
            return;
        std::optional<SwayHotKeyEvent> event = ownHotKeyEvent(*command);
        if (!event)
            continue;
        // Noted before the press is reported, so that a release watch started on the report
        // finds the key down.
        noteSwayHotKeyState(event->id, event->press);
        if (!event->press || !installedHandler)
            continue;
        for (const HotKeyId& id : registered)
            if (id.id == event->id)
                installedHandler(HotKeyEvent{id});
    }
}

void stopLoop() { loopStopped = true; }

} // namespace

const linux_backend::HotKeyCalls WLROOTS_HOT_KEYS{installHandler, registerKey, runLoop, stopLoop};

} // namespace platform::wlroots
