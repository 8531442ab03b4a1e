// Hot keys on sway: bindings of the helper's own (sway_bindings), reported by sway as binding
// events on a subscribed IPC connection. Other wlroots compositors offer a client no global
// shortcut; the table of ways gives them the kernel's input devices instead.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wlroots/calls.h"
#include "platform/linux/wlroots/sway_bindings.h"
#include "platform/linux/wlroots/sway_ipc.h"

namespace platform::wlroots {
namespace {

HotKeyHandler installedHandler = nullptr;
int commands = -1;  // binds and unbinds
int events = -1;    // subscribed to binding events, before the first binding
bool loopStopped = false;
std::vector<HotKeyId> registered;
// Why the hot keys could not be had, found where it failed.
std::optional<std::string> failure;

linux_backend::HotKeyResult fail(std::string reason)
{
    failure = std::move(reason);
    return linux_backend::HotKeyResult::unavailable;
}

linux_backend::HotKeyResult installHandler(HotKeyHandler handler)
{
    if (wayland::compositorBroken())
        return fail("the Wayland compositor stopped answering\n");
    commands = connectSwayIpc();
    events = connectSwayIpc();
    if (commands < 0 || events < 0)
        return fail("sway's IPC (SWAYSOCK) cannot be reached\n");
    if (!subscribeSwayBindings(events))
        return fail("sway did not subscribe the helper to its binding events\n");
    installedHandler = handler;
    return linux_backend::HotKeyResult::done;
}

linux_backend::HotKeyResult registerKey(const linux_backend::HotKey& hotKey, HotKeyId id)
{
    if (!installedHandler)
        return linux_backend::HotKeyResult::unavailable;
    switch (bindSwayHotKey(commands, SwayHotKey{id.id, hotKey.modifiers, hotKey.key})) {
    case BindResult::bound:
        registered.push_back(id);
        return linux_backend::HotKeyResult::done;
    case BindResult::held:
        return linux_backend::HotKeyResult::taken;
    case BindResult::refused:
        return linux_backend::HotKeyResult::refused;
    case BindResult::lost:
        return linux_backend::HotKeyResult::unavailable;
    }
    return linux_backend::HotKeyResult::refused;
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

std::optional<std::string> swayHotKeysFailure() { return failure; }

const linux_backend::HotKeyCalls WLROOTS_HOT_KEYS{installHandler, registerKey, runLoop, stopLoop};

} // namespace platform::wlroots
