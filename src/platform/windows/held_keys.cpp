// The record lives in lock-free slots: the console's control handler runs on a thread of its
// own, at any moment, and must never wait for the main thread.
#include "platform/windows/held_keys.h"

#include <windows.h>

#include <array>
#include <atomic>

#include "platform/windows/guardian.h"

namespace platform::windows {
namespace {

constexpr std::uint32_t SLOT_USED = 0x80000000u;
std::array<std::atomic<std::uint32_t>, 16> slots{};
std::atomic<bool> handlersInstalled{false};

BOOL WINAPI onConsoleControl(DWORD)
{
    // Ctrl+C, Ctrl+Break, the console closing, logoff, shutdown: let go, then let the default
    // handler end the process.
    releaseHeldKeys();
    return FALSE;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS*)
{
    releaseHeldKeys();
    return EXCEPTION_CONTINUE_SEARCH;
}

void installHandlers()
{
    if (handlersInstalled.exchange(true))
        return;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    SetUnhandledExceptionFilter(onUnhandledException);
}

void remember(std::uint32_t packed)
{
    for (std::atomic<std::uint32_t>& slot : slots) {
        std::uint32_t empty = 0;
        if (slot.compare_exchange_strong(empty, packed | SLOT_USED))
            return;
    }
}

void forget(std::uint32_t packed)
{
    for (std::atomic<std::uint32_t>& slot : slots) {
        std::uint32_t used = packed | SLOT_USED;
        if (slot.compare_exchange_strong(used, 0))
            return;
    }
}

} // namespace

std::uint32_t packKey(PressedKey key)
{
    return key.virtualKey | (static_cast<std::uint32_t>(key.scanCode) << 8) | (key.extended ? 0x1000000u : 0u);
}

PressedKey unpackKey(std::uint32_t packed)
{
    return {static_cast<std::uint8_t>(packed & 0xFF), static_cast<std::uint16_t>((packed >> 8) & 0xFFFF),
            (packed & 0x1000000u) != 0};
}

bool sendKey(PressedKey key, bool keyUp)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.virtualKey;
    input.ki.wScan = key.scanCode;
    input.ki.dwFlags = (keyUp ? KEYEVENTF_KEYUP : 0) | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0);
    return SendInput(1, &input, sizeof(INPUT)) == 1;
}

bool pressKey(PressedKey key)
{
    installHandlers();
    // Recorded before it goes down: a run killed between the two leaves at worst a key-up too
    // many, never a key held.
    const std::uint32_t packed = packKey(key);
    remember(packed);
    tellGuardian(true, packed);
    return sendKey(key, false);
}

bool releaseKey(PressedKey key)
{
    const bool sent = sendKey(key, true);
    const std::uint32_t packed = packKey(key);
    forget(packed);
    tellGuardian(false, packed);
    return sent;
}

void releaseHeldKeys()
{
    for (std::atomic<std::uint32_t>& slot : slots) {
        const std::uint32_t packed = slot.exchange(0);
        if (packed & SLOT_USED)
            sendKey(unpackKey(packed & ~SLOT_USED), true);
    }
}

} // namespace platform::windows
