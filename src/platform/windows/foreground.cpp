/*
 * Finds the window in front and reads facts about windows, processes and desktops. foreground() is
 * the starting point: foregroundLayout() builds on it directly, and the process id and window it
 * gives are what processImagePath(), higherIntegrity() and windowTitle() take. Nothing is
 * remembered between calls, so an answer holds only for its moment and a window or process may
 * vanish before the next call. Failures come back as nothing, an empty string or a plain true or
 * false.
 */
#include "platform/windows/foreground.h"

#include <vector>

#include "platform/windows/wide_text.h"

namespace platform::windows {
namespace {

// The process's integrity level (a SECURITY_MANDATORY_*_RID); nothing when it cannot be read.
std::optional<DWORD> integrityLevel(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::nullopt;
    DWORD size = 0;
    // This first call is expected to fail and only reports the size needed. The SID lies behind
    // the label in the same buffer, so sizeof the structure would be too small.
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    std::optional<DWORD> level;
    if (size > 0) {
        std::vector<unsigned char> buffer(size);
        if (GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
            auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data());
            // The level is the SID's last sub-authority: S-1-16-8192 has one, 8192, which is
            // medium.
            const DWORD count = *GetSidSubAuthorityCount(label->Label.Sid);
            if (count > 0)
                level = *GetSidSubAuthority(label->Label.Sid, count - 1);
        }
    }
    CloseHandle(token);
    return level;
}

} // namespace

std::optional<Foreground> foreground()
{
    HWND window = GetForegroundWindow();
    if (!window || window == GetDesktopWindow() || window == GetShellWindow())
        return std::nullopt;
    Foreground front;
    front.window = window;
    front.threadId = GetWindowThreadProcessId(window, &front.processId);
    // The window can be destroyed between the two calls, and its thread id is then 0.
    if (front.threadId == 0 || front.processId == 0)
        return std::nullopt;
    return front;
}

HKL foregroundLayout()
{
    std::optional<Foreground> front = foreground();
    HKL layout = front ? GetKeyboardLayout(front->threadId) : nullptr;
    return layout ? layout : GetKeyboardLayout(0);
}

std::string processImagePath(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return {};
    std::wstring path(32768, L'\0');
    // Goes in as the room available and comes back as the length without the terminator, which the
    // resize below relies on.
    DWORD size = static_cast<DWORD>(path.size());
    const BOOL read = QueryFullProcessImageNameW(process, 0, path.data(), &size);
    CloseHandle(process);
    if (!read)
        return {};
    path.resize(size);
    return utf8FromWide(path);
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool higherIntegrity(DWORD processId)
{
    std::optional<DWORD> own = integrityLevel(GetCurrentProcess());
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        // A process that a medium-integrity helper may not even query is a protected or
        // elevated one; its windows are out of reach as well.
        return GetLastError() == ERROR_ACCESS_DENIED;
    std::optional<DWORD> theirs = integrityLevel(process);
    CloseHandle(process);
    // A level that could not be read on either side counts as not higher. Medium 0x2000 against
    // high 0x3000 gives true.
    return own && theirs && *theirs > *own;
}

bool inputDesktopElsewhere()
{
    HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (!input)
        return true;
    wchar_t inputName[256] = {};
    wchar_t ownName[256] = {};
    DWORD needed = 0;
    // The size is in bytes. Holding back one character of the zeroed buffer keeps the name
    // terminated.
    const BOOL namedInput = GetUserObjectInformationW(input, UOI_NAME, inputName, sizeof inputName - sizeof(wchar_t), &needed);
    CloseDesktop(input);
    const BOOL namedOwn = GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, ownName,
                                                    sizeof ownName - sizeof(wchar_t), &needed);
    if (!namedInput || !namedOwn)
        return false;
    return lstrcmpiW(inputName, ownName) != 0;
}

std::optional<std::string> windowTitle(HWND window, std::uint32_t timeoutMs)
{
    // WM_GETTEXT with a limit: a hung window answers nothing instead of stalling the run.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, timeoutMs, &length))
        length = 0;
    std::wstring title;
    if (length > 0 && length < 65536) {
        // WM_GETTEXT counts the terminator in its limit but not in its answer: a title of 5 needs
        // 6 here and is cut back to 5. The title may have shrunk since its length was asked, so
        // the copied count decides.
        title.assign(static_cast<std::size_t>(length) + 1, L'\0');
        DWORD_PTR copied = 0;
        if (SendMessageTimeoutW(window, WM_GETTEXT, title.size(), reinterpret_cast<LPARAM>(title.data()),
                                SMTO_ABORTIFHUNG | SMTO_BLOCK, timeoutMs, &copied))
            title.resize(static_cast<std::size_t>(copied));
        else
            title.clear();
    }
    if (title.empty()) {
        // The caption that the window manager keeps, read without asking the window.
        wchar_t caption[512] = {};
        const int copied = InternalGetWindowText(window, caption, 512);
        if (copied > 0)
            title.assign(caption, static_cast<std::size_t>(copied));
    }
    if (title.empty())
        return std::nullopt;
    return utf8FromWide(title);
}

} // namespace platform::windows
