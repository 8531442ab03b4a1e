// Hot keys read from the kernel's keyboards: a press is the key going down (not the kernel's
// repeat, not a key already down on another keyboard) while exactly the hot key's modifiers are
// held, on all keyboards together, as X grabs match them; lock keys do not matter.
#include <vector>

#include "platform/linux/kernel/calls.h"
#include "platform/linux/kernel/input_devices.h"

namespace platform::kernel {
namespace {

struct Registration {
    std::uint16_t code = 0;
    HeldModifiers modifiers;
    HotKeyId id;
};

HotKeyHandler installedHandler = nullptr;
std::vector<Registration> registrations;
bool loopStopped = false;
bool opened = false;

std::size_t openOnce()
{
    static std::size_t count = 0;
    if (!opened) {
        opened = true;
        count = openKeyboards();
        // The keymap is compiled now, before READY, not at the first key.
        if (count > 0)
            modifiersHeld();
    }
    return count;
}

linux_backend::HotKeyResult installHandler(HotKeyHandler handler)
{
    if (openOnce() == 0)
        return linux_backend::HotKeyResult::unavailable;
    installedHandler = handler;
    return linux_backend::HotKeyResult::done;
}

linux_backend::HotKeyResult registerKey(const linux_backend::HotKey& hotKey, HotKeyId id)
{
    if (!installedHandler)
        return linux_backend::HotKeyResult::unavailable;
    if (hotKey.key < 8)
        return linux_backend::HotKeyResult::noKey;
    Registration registration{static_cast<std::uint16_t>(hotKey.key - 8), {}, id};
    registration.modifiers.control = (hotKey.modifiers & linux_backend::MODIFIER_CONTROL) != 0;
    registration.modifiers.shift = (hotKey.modifiers & linux_backend::MODIFIER_SHIFT) != 0;
    registration.modifiers.alt = (hotKey.modifiers & linux_backend::MODIFIER_ALT) != 0;
    for (const Registration& earlier : registrations)
        if (earlier.code == registration.code && earlier.modifiers == registration.modifiers)
            return linux_backend::HotKeyResult::taken;
    registrations.push_back(registration);
    return linux_backend::HotKeyResult::done;
}

void onKey(const KeyChange& change)
{
    if (!change.down || change.downElsewhere)
        return;
    const HeldModifiers held = modifiersHeld();
    for (const Registration& registration : registrations)
        if (registration.code == change.code && registration.modifiers == held && installedHandler) {
            installedHandler(HotKeyEvent{registration.id});
            if (loopStopped)
                return;
        }
}

// Until stopped; the end of input ends the run before that. A keyboard unplugged may come back.
void runLoop()
{
    while (!loopStopped)
        if (!handleEvents(-1, onKey))
            return;
}

void stopLoop() { loopStopped = true; }

} // namespace

const linux_backend::HotKeyCalls KERNEL_HOT_KEYS{installHandler, registerKey, runLoop, stopLoop};

bool devicesReadable() { return openOnce() > 0; }

linux_backend::ModifierKeys heldModifiers()
{
    openOnce();
    // Events are handled only to follow devices that come and go; the state is the kernel's.
    handleEvents(0, [](const KeyChange&) {});
    readKeyStates();
    const HeldModifiers held = modifiersHeld();
    linux_backend::ModifierKeys keys = 0;
    if (held.control)
        keys |= linux_backend::MODIFIER_CONTROL;
    if (held.shift)
        keys |= linux_backend::MODIFIER_SHIFT;
    if (held.alt)
        keys |= linux_backend::MODIFIER_ALT;
    return keys;
}

std::optional<std::string> refusal(WindowSystemNeed need)
{
    if (need != WindowSystemNeed::hotKeys && need != WindowSystemNeed::modifierState)
        return std::nullopt;
    if (devicesReadable())
        return std::nullopt;
    if (keyboardsRefused())
        return std::string("the keyboards in /dev/input cannot be read by this user: add the user to the group that "
                           "owns them (usually \"input\") or give them an ACL, and log in again\n");
    return std::string("no keyboard found in /dev/input, and the window system tells no client which keys are pressed\n");
}

} // namespace platform::kernel
