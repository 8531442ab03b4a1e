// The least that typing a text with SendInput takes, for the benchmark beside the helper
// (bench/windows-typing.sh): the text of standard input, 16 UTF-16 units per SendInput call of
// KEYEVENTF_UNICODE presses, 2 ms after each call, as the helper types.
#include <windows.h>

#include <string>
#include <vector>

int wmain()
{
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    std::wstring text(bytes.size(), L'\0');
    text.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), static_cast<int>(text.size()))));
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x2, TIMER_ALL_ACCESS);
    if (!timer)
        timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    for (std::size_t start = 0; start < text.size(); start += 16) {
        std::vector<INPUT> inputs;
        for (std::size_t i = start; i < text.size() && i < start + 16; ++i) {
            INPUT key{};
            key.type = INPUT_KEYBOARD;
            key.ki.wScan = text[i];
            key.ki.dwFlags = KEYEVENTF_UNICODE;
            inputs.push_back(key);
            key.ki.dwFlags |= KEYEVENTF_KEYUP;
            inputs.push_back(key);
        }
        if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
            return 1;
        LARGE_INTEGER due;
        due.QuadPart = -20000;
        SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
        WaitForSingleObject(timer, INFINITE);
    }
    return 0;
}
