#include "platform/windows/guardian.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/held_keys.h"

namespace platform::windows {
namespace {

// The first bytes on the pipe: a guardian follows only a helper of its own build.
constexpr std::array<char, 8> GREETING = {'K', 'O', 'R', 'V', 'G', 'R', 'D', '1'};
constexpr std::uint32_t RECORD_DOWN = 0x40000000u;

// The write end of the pipe; null before the guardian is started, invalid when it could not be.
HANDLE guardianPipe = nullptr;

bool writeAll(HANDLE pipe, const void* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(pipe, data, size, &written, nullptr) && written == size;
}

HANDLE startGuardian()
{
    wchar_t path[32768] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    if (length == 0 || length >= 32768)
        return INVALID_HANDLE_VALUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0))
        return INVALID_HANDLE_VALUE;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    // Only the read end is inherited: a guardian holding any other handle of the helper's (the
    // write end above all) would keep it from seeing the helper go.
    SIZE_T attributeSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<unsigned char> attributes(attributeSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    bool listed = InitializeProcThreadAttributeList(list, 1, 0, &attributeSize) &&
                  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &readEnd, sizeof readEnd,
                                            nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = readEnd;
    startup.lpAttributeList = listed ? list : nullptr;
    std::wstring commandLine = L"\"" + std::wstring(path, length) + L"\" --korvane-key-guardian";
    PROCESS_INFORMATION process{};
    // Detached: no console, so no Ctrl+C of the helper's console reaches it. Out of the
    // helper's job where the job allows it, so that closing the job does not end it too.
    DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    BOOL started = CreateProcessW(path, commandLine.data(), nullptr, nullptr, TRUE, flags | CREATE_BREAKAWAY_FROM_JOB,
                                  nullptr, nullptr, &startup.StartupInfo, &process);
    if (!started)
        started = CreateProcessW(path, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                 &startup.StartupInfo, &process);
    if (listed)
        DeleteProcThreadAttributeList(list);
    CloseHandle(readEnd);
    if (!started) {
        CloseHandle(writeEnd);
        return INVALID_HANDLE_VALUE;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!writeAll(writeEnd, GREETING.data(), GREETING.size())) {
        CloseHandle(writeEnd);
        return INVALID_HANDLE_VALUE;
    }
    return writeEnd;
}

bool readAll(HANDLE pipe, void* data, DWORD size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, bytes, size, &got, nullptr) || got == 0)
            return false;
        bytes += got;
        size -= got;
    }
    return true;
}

} // namespace

void tellGuardian(bool down, std::uint32_t packedKey)
{
    if (!guardianPipe) {
        if (!down)
            return;
        guardianPipe = startGuardian();
    }
    if (guardianPipe == INVALID_HANDLE_VALUE)
        return;
    const std::uint32_t record = packedKey | (down ? RECORD_DOWN : 0);
    writeAll(guardianPipe, &record, sizeof record);
}

int runGuardian()
{
    HANDLE pipe = GetStdHandle(STD_INPUT_HANDLE);
    if (!pipe || pipe == INVALID_HANDLE_VALUE || GetFileType(pipe) != FILE_TYPE_PIPE)
        return 1;
    std::array<char, GREETING.size()> greeting{};
    if (!readAll(pipe, greeting.data(), greeting.size()) || greeting != GREETING)
        return 1;
    std::vector<std::uint32_t> down;
    std::uint32_t record = 0;
    // The pipe breaks when the helper's last handle to it closes: at its end, whatever ended it.
    while (readAll(pipe, &record, sizeof record)) {
        const std::uint32_t key = record & ~RECORD_DOWN;
        if (record & RECORD_DOWN)
            down.push_back(key);
        else if (auto found = std::find(down.begin(), down.end(), key); found != down.end())
            down.erase(found);
    }
    for (auto key = down.rbegin(); key != down.rend(); ++key)
        sendKey(unpackKey(*key), true);
    return 0;
}

} // namespace platform::windows
