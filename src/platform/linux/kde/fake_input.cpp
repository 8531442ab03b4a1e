#include "platform/linux/kde/fake_input.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fake-input-client.h"
#include "platform/linux/acting.h"
#include "platform/linux/kde/key_guardian.h"
#include "platform/linux/wayland/client_library.h"
#include "platform/linux/wayland/compositor.h"
#include "wayland-core-client.h"

namespace platform::kde {
namespace {

// The first version with keyboard keys.
constexpr std::uint32_t FAKE_INPUT_KEYS_VERSION = 4;
// wl_keyboard's key states, which KWin takes for the fake keys too.
constexpr std::uint32_t KEY_RELEASED = 0;
constexpr std::uint32_t KEY_PRESSED = 1;

struct Device {
    bool tried = false;
    org_kde_kwin_fake_input* input = nullptr;
    std::vector<std::uint16_t> held;
    // What the guardian was last told may be down.
    std::vector<std::uint16_t> guarded;
};

Device device;

org_kde_kwin_fake_input* boundDevice()
{
    if (device.tried)
        return device.input;
    device.tried = true;
    std::optional<wayland::GlobalOffer> offer = wayland::kdeGlobalOffer(wayland::KdeGlobal::fakeInput);
    if (!offer || offer->version < FAKE_INPUT_KEYS_VERSION)
        return nullptr;
    device.input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(offer->registry, offer->name, &org_kde_kwin_fake_input_interface, FAKE_INPUT_KEYS_VERSION));
    // KWin ignores the device's events until it has introduced itself.
    org_kde_kwin_fake_input_authenticate(device.input, "korvane-dictation-helper", "types dictated text");
    // Keys left held by a run that ends without unwinding (exit from another thread) go up too.
    std::atexit(releaseHeldKeys);
    return device.input;
}

void send(KeyPress key)
{
    org_kde_kwin_fake_input_keyboard_key(device.input, key.code, key.down ? KEY_PRESSED : KEY_RELEASED);
    auto found = std::find(device.held.begin(), device.held.end(), key.code);
    if (key.down && found == device.held.end())
        device.held.push_back(key.code);
    else if (!key.down && found != device.held.end())
        device.held.erase(found);
}

} // namespace

bool fakeInputOffered()
{
    return !wayland::compositorBroken() && wayland::kdeGlobalOffer(wayland::KdeGlobal::fakeInput).has_value() &&
           wayland::kdeGlobalOffer(wayland::KdeGlobal::fakeInput)->version >= FAKE_INPUT_KEYS_VERSION;
}

// Tells the guardian the keys that may be down; a key goes down only once it knows.
bool guard(std::vector<std::uint16_t> mayBeDown)
{
    if (mayBeDown == device.guarded)
        return true;
    const wayland::ClientLibrary* library = wayland::loadClientLibrary();
    std::optional<wayland::GlobalOffer> offer = wayland::kdeGlobalOffer(wayland::KdeGlobal::fakeInput);
    if (!library || !offer || !guardKeys(library->displayGetFd(wayland::compositorDisplay()), offer->name, mayBeDown))
        return false;
    device.guarded = std::move(mayBeDown);
    return true;
}

void prepareFakeInput()
{
    if (device.tried || wayland::compositorBroken())
        return;
    wayland::seatKeymap();
    if (!boundDevice() || !wayland::askAnswer())
        return;
    const wayland::ClientLibrary* library = wayland::loadClientLibrary();
    std::optional<wayland::GlobalOffer> offer = wayland::kdeGlobalOffer(wayland::KdeGlobal::fakeInput);
    if (library && offer)
        startKeyGuardian(library->displayGetFd(wayland::compositorDisplay()), offer->name);
}

bool sendKeys(std::span<const KeyPress> keys)
{
    if (!boundDevice() || wayland::compositorBroken())
        return false;
    std::vector<std::uint16_t> mayBeDown = device.held;
    for (KeyPress key : keys)
        if (key.down && std::find(mayBeDown.begin(), mayBeDown.end(), key.code) == mayBeDown.end())
            mayBeDown.push_back(key.code);
    // Without a guardian a key pressed now could outlive the helper.
    if (!mayBeDown.empty() && !guard(mayBeDown))
        return false;
    linux_backend::noteActed();
    for (KeyPress key : keys)
        send(key);
    // KWin's answer is asked for with the keys, so that it is there when the run waits for it
    // after a pause between pieces.
    return wayland::askAnswer();
}

bool keysHandled()
{
    if (!device.input || !wayland::awaitAnswer())
        return false;
    // The guardian need no longer let go of the keys that went up.
    return guard(device.held);
}

std::span<const std::uint16_t> heldKeys() { return device.held; }

void releaseHeldKeys()
{
    if (!device.input || device.held.empty() || wayland::compositorBroken())
        return;
    // The last pressed goes up first, as a hand lets go.
    while (!device.held.empty())
        send({device.held.back(), false});
    if (wayland::flush() && wayland::roundTrip())
        guard(device.held);
}

} // namespace platform::kde
