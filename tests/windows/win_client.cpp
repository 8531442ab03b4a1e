// Win32 programs of the tests' own, run under Wine:
//   win_client edit|richedit REPORT [--text TEXT] [--kill-on-control EXE]
//       a window with one focused EDIT or RichEdit20W control (multi-line) that holds TEXT,
//       all of it selected; REPORT gets the control's text (UTF-8, CR LF as "\n") at the start
//       and after every change, REPORT.keys a line for each key message ("down 17", "up 17"),
//       REPORT.ready once the window is in front; with --kill-on-control, the first Control
//       key-down ends every process of that executable name with TerminateProcess.
//   win_client clipboard-set TEXT | clipboard-get FILE
//   win_client hold-hotkey READY_FILE     registers Ctrl+Alt+J and waits
//   win_client connect PORT FILE          connects to 127.0.0.1:PORT, writes "PID LOCALPORT" to
//                                         FILE and waits
#include <winsock2.h>
#include <windows.h>
#include <richedit.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring reportPath;
std::wstring killName;
HWND control = nullptr;

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Written to a file beside and moved over, so that a reader never sees half a report.
void writeFile(const std::wstring& path, const std::string& bytes)
{
    const std::wstring temporary = path + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void appendFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

void report()
{
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    // EDIT ends its lines in CR LF, RichEdit in CR alone: both become "\n".
    std::string lines;
    const std::string raw = utf8(text);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            lines.push_back('\n');
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            lines.push_back(raw[i]);
        }
    }
    writeFile(reportPath, lines);
}

// Ends the processes of that executable name whose parent is not one of them: the helper, not
// the guardian that it started from its own executable.
void killProcesses(const std::wstring& name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    std::vector<PROCESSENTRY32W> named;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (lstrcmpiW(entry.szExeFile, name.c_str()) == 0)
            named.push_back(entry);
    CloseHandle(snapshot);
    for (const PROCESSENTRY32W& process : named) {
        bool childOfNamed = false;
        for (const PROCESSENTRY32W& other : named)
            childOfNamed = childOfNamed || other.th32ProcessID == process.th32ParentProcessID;
        if (childOfNamed)
            continue;
        HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, process.th32ProcessID);
        if (handle) {
            TerminateProcess(handle, 9);
            CloseHandle(handle);
            appendFile(reportPath + L".keys", "killed\n");
        }
    }
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == EN_CHANGE)
            report();
        return 0;
    case WM_SIZE:
        MoveWindow(control, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS:
        SetFocus(control);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int runWindow(bool rich, const std::wstring& text)
{
    if (rich)
        LoadLibraryW(L"riched20.dll");
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KorvaneTestClient";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"KorvaneTestClient", rich ? L"Korvane RichEdit client" : L"Korvane EDIT client",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 600, 400, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    control = CreateWindowExW(0, rich ? RICHEDIT_CLASSW : L"EDIT", L"",
                              WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | ES_AUTOVSCROLL, 0, 0,
                              600, 400, window, nullptr, windowClass.hInstance, nullptr);
    if (rich)
        SendMessageW(control, EM_SETEVENTMASK, 0, ENM_CHANGE);
    SetWindowTextW(control, text.c_str());
    SendMessageW(control, EM_SETSEL, 0, -1);
    SetForegroundWindow(window);
    SetFocus(control);
    report();
    bool ready = false;
    MSG message;
    for (;;) {
        if (!ready && GetForegroundWindow() == window) {
            ready = true;
            writeFile(reportPath + L".ready", "ready\n");
        }
        // Waits for a message, but looks at the foreground again now and then until it is ours.
        if (!ready && !PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        if (ready && GetMessageW(&message, nullptr, 0, 0) <= 0)
            break;
        if (message.message == WM_QUIT)
            break;
        if (message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_SYSKEYDOWN ||
            message.message == WM_SYSKEYUP) {
            const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
            appendFile(reportPath + L".keys", (down ? "down " : "up ") + std::to_string(message.wParam) + "\n");
            if (down && message.wParam == VK_CONTROL && !killName.empty()) {
                killProcesses(killName);
                killName.clear();
            }
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

int setClipboard(const std::wstring& text)
{
    if (!OpenClipboard(nullptr))
        return 1;
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    auto* data = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, data);
    GlobalUnlock(memory);
    const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    return set ? 0 : 1;
}

int getClipboard(const std::wstring& path)
{
    if (!OpenClipboard(nullptr))
        return 1;
    HANDLE memory = GetClipboardData(CF_UNICODETEXT);
    std::wstring text;
    if (memory) {
        text = static_cast<const wchar_t*>(GlobalLock(memory));
        GlobalUnlock(memory);
    }
    CloseClipboard();
    writeFile(path, utf8(text));
    return memory ? 0 : 1;
}

int holdHotKey(const std::wstring& readyPath)
{
    if (!RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'J'))
        return 1;
    writeFile(readyPath, "ready\n");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    return 0;
}

int connectAndHold(int port, const std::wstring& path)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    sockaddr_in local{};
    int length = sizeof local;
    getsockname(connection, reinterpret_cast<sockaddr*>(&local), &length);
    writeFile(path, std::to_string(GetCurrentProcessId()) + " " + std::to_string(ntohs(local.sin_port)) + "\n");
    char byte;
    recv(connection, &byte, 1, 0);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"clipboard-set")
        return setClipboard(argv[2]);
    if (mode == L"clipboard-get")
        return getClipboard(argv[2]);
    if (mode == L"hold-hotkey")
        return holdHotKey(argv[2]);
    if (mode == L"connect" && argc == 4)
        return connectAndHold(_wtoi(argv[2]), argv[3]);
    if (mode != L"edit" && mode != L"richedit")
        return 2;
    reportPath = argv[2];
    std::wstring text;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::wstring(argv[i]) == L"--text")
            text = argv[i + 1];
        else if (std::wstring(argv[i]) == L"--kill-on-control")
            killName = argv[i + 1];
    }
    return runWindow(mode == L"richedit", text);
}
