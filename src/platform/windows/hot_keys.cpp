// Hot keys through RegisterHotKey on the main thread, whose message loop delivers WM_HOTKEY;
// the end of input is watched on a thread of its own.
#include "platform/hot_keys.h"

#include <windows.h>

#include <string>
#include <thread>

#include "platform/streams.h"
#include "platform/windows/key_positions.h"

namespace platform {

struct HotKeyEvent {
    HotKeyId id;
};

namespace {

HotKeyHandler installedHandler = nullptr;
// RegisterHotKey takes ids up to 0xBFFF; the position in the caller's list is the id.
constexpr std::uint32_t MAX_HOT_KEY_ID = 0xBFFF;
std::uint32_t registeredSignature = 0;

// Reads standard input to its end; the status to end the run with.
int waitForInputEnd()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
            // The writer closing its end of a pipe is the end of input.
            if (GetLastError() == ERROR_BROKEN_PIPE)
                break;
            return 1;
        }
        // A console gives 0 bytes at Ctrl+Z; a file or pipe at its end.
        if (got == 0)
            break;
    }
    return standardOutputFailed() ? 1 : 0;
}

std::string reasonOf(DWORD error)
{
    switch (error) {
    case ERROR_HOTKEY_ALREADY_REGISTERED:
        return "another program has registered it";
    case ERROR_HOTKEY_NOT_REGISTERED:
        return "Windows did not register it";
    default:
        return "error " + std::to_string(error);
    }
}

} // namespace

std::int32_t installHotKeyHandler(HotKeyHandler handler)
{
    installedHandler = handler;
    // Gives the main thread its message queue before any hot key is registered on it.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    return 0;
}

std::int32_t registerHotKey(KeyCode key, std::uint32_t carbonModifiers, HotKeyId id)
{
    const std::optional<windows::PcKey> pc = windows::pcKeyAt(key);
    if (!pc || id.id > MAX_HOT_KEY_ID) {
        writeError("RegisterHotKey: the key has no place on a PC keyboard\n");
        return 1;
    }
    registeredSignature = id.signature;
    // By the key's US virtual key: a letter's hot key is the key that types the letter.
    // MOD_NOREPEAT: a key held down is one press, not a stream of them.
    const UINT modifiers = windows::hotKeyModifiers(carbonModifiers) | MOD_NOREPEAT;
    if (!RegisterHotKey(nullptr, static_cast<int>(id.id), modifiers, pc->usVirtualKey)) {
        const DWORD error = GetLastError();
        writeError("RegisterHotKey: hot key " + std::to_string(id.id) + " is not available: " + reasonOf(error) + "\n");
        return static_cast<std::int32_t>(error ? error : 1);
    }
    return 0;
}

HotKeyIdResult hotKeyEventId(const HotKeyEvent& event) { return {0, event.id}; }

void startInputEndWatcher()
{
    std::thread([] {
        const int status = waitForInputEnd();
        // The main thread waits in GetMessage; ending here, at once and without running exit
        // handlers, is Windows' _exit. The hot keys go with the process.
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    }).detach();
}

// A console program has no taskbar button to hide.
void setActivationPolicyProhibited() {}

void runApplicationEventLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_HOTKEY && message.hwnd == nullptr && installedHandler) {
            const HotKeyEvent event{{registeredSignature, static_cast<std::uint32_t>(message.wParam)}};
            installedHandler(event);
            continue;
        }
        DispatchMessageW(&message);
    }
}

void stopApplicationEventLoop() { PostQuitMessage(0); }

} // namespace platform
