// The window list in Z order, the integrity check of the window in front and the input desktop.
#include "platform/session.h"

#include <windows.h>
#include <dwmapi.h>

#include "platform/windows/foreground.h"
#include "platform/windows/system_libraries.h"

namespace platform {
namespace {

// The layer of windows that stay above the others (WS_EX_TOPMOST), like macOS's floating ones.
constexpr std::int64_t TOPMOST_LAYER = 3;

// True for windows that a user does not see as windows: hidden, cloaked (another virtual
// desktop, a suspended app), owned tool windows, and the desktop itself.
bool isDesktopElement(HWND window)
{
    if (!IsWindowVisible(window) || window == GetShellWindow() || window == GetDesktopWindow())
        return true;
    static auto* windowAttribute = windows::systemFunction(L"dwmapi.dll", "DwmGetWindowAttribute", &DwmGetWindowAttribute);
    DWORD cloaked = 0;
    if (windowAttribute && SUCCEEDED(windowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked)
        return true;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (style & WS_EX_TOOLWINDOW)
        return true;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    return lstrcmpW(className, L"Progman") == 0 || lstrcmpW(className, L"WorkerW") == 0 ||
           lstrcmpW(className, L"Shell_TrayWnd") == 0;
}

} // namespace

std::optional<Value> copyWindowList()
{
    Array windows;
    // EnumWindows walks the top-level windows from the top of the Z order down.
    const BOOL walked = EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            if (isDesktopElement(window))
                return TRUE;
            DWORD processId = 0;
            if (!GetWindowThreadProcessId(window, &processId))
                return TRUE;
            const bool topmost = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            reinterpret_cast<Array*>(data)->push_back(dictionaryValue({
                {textValue("kCGWindowLayer"), integerValue(topmost ? TOPMOST_LAYER : 0)},
                {textValue("kCGWindowOwnerPID"), integerValue(processId)},
                {textValue("kCGWindowNumber"), integerValue(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(window)))},
            }));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    if (!walked)
        return std::nullopt;
    return arrayValue(std::move(windows));
}

// The process in front when UIPI keeps the helper's keys from it: it runs at a higher
// integrity level (an elevated program), which is Windows' form of secure input for one app.
std::optional<Value> copySessionDictionary()
{
    Dictionary session;
    const std::optional<windows::Foreground> front = windows::foreground();
    if (front && windows::higherIntegrity(front->processId))
        session.push_back({textValue("kCGSSessionSecureInputPID"), integerValue(front->processId)});
    return dictionaryValue(std::move(session));
}

// The UAC prompt and the lock screen are on a desktop of their own, which takes no keys that
// the user's desktop posts.
bool isSecureEventInputEnabled() { return windows::inputDesktopElsewhere(); }

std::optional<std::string> windowSystemRefusal(WindowSystemNeed need)
{
    if (need != WindowSystemNeed::postEvents)
        return std::nullopt;
    if (windows::inputDesktopElsewhere())
        return "Windows takes no synthetic input now: the input desktop is not the user's (the UAC prompt or the "
               "lock screen is up)\n";
    const std::optional<windows::Foreground> front = windows::foreground();
    if (front && windows::higherIntegrity(front->processId))
        return "the window in front belongs to a process of a higher integrity level (run as administrator): "
               "Windows drops the helper's keys to it (UIPI)\n";
    return std::nullopt;
}

} // namespace platform
