// The standard streams through their Win32 handles: bytes to pipes and files, which get UTF-8
// whatever the console's code page, and UTF-16 to a console, which shows it right whatever its
// code page. Lines end in "\n" alone.
#include "platform/streams.h"

#include <windows.h>

#include <atomic>

#include "platform/windows/wide_text.h"

namespace platform {
namespace {

// Shared with the end-of-input watcher of --hotkeys, which runs on its own thread.
std::atomic<bool> outputFailed{false};

// HIGH_RESOLUTION_TIMER (Windows 10 1803), which mingw's headers lack.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x2;

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

bool writeAll(HANDLE handle, std::string_view text)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return false;
    if (isConsole(handle)) {
        const std::wstring wide = windows::wideFromUtf8(text);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
               written == wide.size();
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
            return false;
        text.remove_prefix(written);
    }
    return true;
}

// Puts NUL where a standard handle is missing, so that nothing opened later is taken for it.
void openNullFor(DWORD which, DWORD access)
{
    HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE)
        return;
    HANDLE null = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE)
        SetStdHandle(which, null);
}

} // namespace

void prepareStandardStreams()
{
    openNullFor(STD_INPUT_HANDLE, GENERIC_READ);
    openNullFor(STD_OUTPUT_HANDLE, GENERIC_WRITE);
    openNullFor(STD_ERROR_HANDLE, GENERIC_WRITE);
}

// Lines are written whole as they are printed: there is no buffer.
void makeStdoutLineBuffered() {}

bool printLine(std::string_view line)
{
    std::string item(line);
    item.push_back('\n');
    const bool whole = !outputFailed && writeAll(GetStdHandle(STD_OUTPUT_HANDLE), item);
    if (!whole)
        outputFailed = true;
    return whole;
}

bool standardOutputFailed() { return outputFailed; }

bool standardOutputGone()
{
    if (outputFailed)
        return true;
    // A pipe whose reader has gone says so when peeked at; any other answer says nothing.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetFileType(output) != FILE_TYPE_PIPE)
        return false;
    return !PeekNamedPipe(output, nullptr, 0, nullptr, nullptr, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
}

void writeError(std::string_view message) { writeAll(GetStdHandle(STD_ERROR_HANDLE), message); }

StandardInput readStandardInput()
{
    StandardInput input;
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD error = GetLastError();
            // The writer closing its end of a pipe is the end of input.
            if (error == ERROR_BROKEN_PIPE)
                return input;
            input.error = "ReadFile failed with error " + std::to_string(error);
            return input;
        }
        if (got == 0)
            return input;
        input.bytes.append(buffer, got);
    }
}

void sleepMicroseconds(std::uint32_t microseconds)
{
    // A waitable timer of high resolution: Sleep rounds up to the system's tick (15.6 ms by
    // default), which would stretch every pause between keys.
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
    if (!timer)
        timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(microseconds) * 10; // relative, in 100 ns
    if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(timer, INFINITE);
    else
        Sleep((microseconds + 999) / 1000);
    if (timer)
        CloseHandle(timer);
}

void sleepSeconds(double seconds)
{
    if (seconds <= 0)
        return;
    sleepMicroseconds(seconds >= 4000 ? 4'000'000'000u : static_cast<std::uint32_t>(seconds * 1e6));
}

std::uint64_t monotonicMicroseconds()
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart / frequency * 1'000'000 + now.QuadPart % frequency * 1'000'000 / frequency);
}

} // namespace platform
