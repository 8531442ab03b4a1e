/*
 * Records hot-key registrations in the simulated world and plays scripted presses to the installed
 * handler. The handler must be installed before the loop runs, or the loop returns with nothing
 * delivered. Delivery is a plain call on the caller's thread, and the stop flag is read before
 * each press, so a handler that stops the loop still finishes its own press.
 */
#include "platform/hot_keys.h"

#include "platform/sim/world.h"

namespace platform {

struct HotKeyEvent {
    sim::HotKeyPress press;
};

namespace {
HotKeyHandler installedHandler = nullptr;
}

std::int32_t installHotKeyHandler(HotKeyHandler handler)
{
    sim::World& world = sim::world();
    if (world.handlerInstallStatus != 0)
        return world.handlerInstallStatus;
    installedHandler = handler;
    world.handlerInstalled = true;
    return 0;
}

std::int32_t registerHotKey(KeyCode key, std::uint32_t carbonModifiers, HotKeyId id)
{
    sim::World& world = sim::world();
    // A refused combination is recorded as well, with its status, so registrations holds the
    // attempts in call order.
    auto refused = world.refusedHotKeys.find({key, carbonModifiers});
    std::int32_t status = refused == world.refusedHotKeys.end() ? 0 : refused->second;
    world.registrations.push_back({key, carbonModifiers, id, status});
    return status;
}

HotKeyIdResult hotKeyEventId(const HotKeyEvent& event)
{
    if (event.press.status != 0)
        return {event.press.status, {}};
    return {0, event.press.id};
}

void startInputEndWatcher() { sim::world().inputWatcherStarted = true; }
void setActivationPolicyProhibited() { sim::world().activationPolicyProhibited = true; }

// Delivers the scripted presses in order, then returns as if the loop had ended.
void runApplicationEventLoop()
{
    sim::World& world = sim::world();
    world.eventLoopRan = true;
    if (!installedHandler)
        return;
    for (const sim::HotKeyPress& press : world.hotKeyPresses) {
        if (world.eventLoopStopped)
            return;
        installedHandler(HotKeyEvent{press});
    }
}

void stopApplicationEventLoop() { sim::world().eventLoopStopped = true; }

} // namespace platform
