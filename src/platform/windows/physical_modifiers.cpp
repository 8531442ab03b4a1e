#include "platform/windows/physical_modifiers.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <thread>

namespace platform::windows {
namespace {

struct ModifierKey {
    BYTE virtualKey;
    CGEventFlags flag;
};

// Left and right keys apart: the flag is held while either is down. Control stands for Command
// as well, as a chord's Command presses Control here; the Windows keys stand for neither.
constexpr std::array MODIFIER_KEYS = std::to_array<ModifierKey>({
    {VK_LSHIFT, kCGEventFlagMaskShift},
    {VK_RSHIFT, kCGEventFlagMaskShift},
    {VK_LCONTROL, kCGEventFlagMaskControl | kCGEventFlagMaskCommand},
    {VK_RCONTROL, kCGEventFlagMaskControl | kCGEventFlagMaskCommand},
    {VK_LMENU, kCGEventFlagMaskAlternate},
    {VK_RMENU, kCGEventFlagMaskAlternate},
});

// One bit per entry of MODIFIER_KEYS, written by the hook thread only.
std::atomic<std::uint32_t> physicalDown{0};
std::atomic<bool> hookFailed{false};
// Set by the hook thread once its state is seeded (or the hook failed).
HANDLE hookReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);

std::uint32_t asyncDownBits()
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < MODIFIER_KEYS.size(); ++i)
        if (GetAsyncKeyState(MODIFIER_KEYS[i].virtualKey) & 0x8000)
            bits |= 1u << i;
    return bits;
}

CGEventFlags flagsOf(std::uint32_t bits)
{
    CGEventFlags flags = 0;
    for (std::size_t i = 0; i < MODIFIER_KEYS.size(); ++i)
        if (bits & (1u << i))
            flags |= MODIFIER_KEYS[i].flag;
    return flags;
}

CGEventFlags capsLockFlag() { return (GetKeyState(VK_CAPITAL) & 1) ? kCGEventFlagMaskAlphaShift : 0; }

LRESULT CALLBACK onLowLevelKey(int code, WPARAM message, LPARAM data)
{
    if (code == HC_ACTION) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        if (!(key->flags & LLKHF_INJECTED)) {
            const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
            for (std::size_t i = 0; i < MODIFIER_KEYS.size(); ++i) {
                if (MODIFIER_KEYS[i].virtualKey != key->vkCode)
                    continue;
                if (up)
                    physicalDown &= ~(1u << i);
                else
                    physicalDown |= 1u << i;
            }
        }
    }
    return CallNextHookEx(nullptr, code, message, data);
}

void runHookThread()
{
    // The thread must pump messages: Windows calls a low-level hook through its queue, and
    // skips a hook that keeps it waiting (LowLevelHooksTimeout).
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, onLowLevelKey, GetModuleHandleW(nullptr), 0);
    if (!hook) {
        hookFailed = true;
        SetEvent(hookReady);
        return;
    }
    // Seeded after the hook is in, so that no change falls between the two.
    physicalDown = asyncDownBits();
    SetEvent(hookReady);
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    UnhookWindowsHookEx(hook);
}

} // namespace

CGEventFlags physicalModifierFlags()
{
    // One read (the STATE line) is GetAsyncKeyState's, with no hook for every input of the
    // system to pass through; a second one (a watch) starts the hook.
    static int reads = 0;
    if (++reads == 1)
        return flagsOf(asyncDownBits()) | capsLockFlag();
    if (reads == 2) {
        std::thread(runHookThread).detach();
        if (!hookReady || WaitForSingleObject(hookReady, INFINITE) != WAIT_OBJECT_0)
            hookFailed = true;
    }
    return flagsOf(hookFailed ? asyncDownBits() : physicalDown.load()) | capsLockFlag();
}

CGEventFlags asyncModifierFlags() { return flagsOf(asyncDownBits()) | capsLockFlag(); }

} // namespace platform::windows
