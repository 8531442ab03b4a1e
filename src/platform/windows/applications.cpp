// Applications are processes with windows: NAME is the executable's FileDescription, BUNDLE the
// window's AppUserModelID, each else the executable's base name. Accessibility elements are
// the desktop, a process and a top-level window.
#include "platform/applications.h"

#include <windows.h>
#include <propsys.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <vector>

#include "platform/windows/foreground.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/system_libraries.h"

namespace platform {

// The kind decides which fields count: systemWide uses neither processId nor window, application
// uses processId alone, and window uses both. The element opens no handle and does not keep its
// process or window alive, so either may be gone by the time it is queried.
struct AccessibilityElement {
    enum class Kind { systemWide, application, window };
    Kind kind = Kind::systemWide;
    DWORD processId = 0;
    HWND window = nullptr;
    std::uint32_t timeoutMs = DEFAULT_TIMEOUT_MS;
    static constexpr std::uint32_t DEFAULT_TIMEOUT_MS = 1000;
};

namespace {

// The answers of an element query, with the numbers that the callers print.
constexpr std::int32_t kAXErrorAttributeUnsupported = -25205;
constexpr std::int32_t kAXErrorNoValue = -25212;

// System.AppUserModel.ID ({9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5).
constexpr PROPERTYKEY APP_USER_MODEL_ID_KEY = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// The AppUserModelID set on the window (taskbar grouping); nothing when none is set.
std::optional<std::string> appUserModelId(HWND window)
{
    auto* getStore = windows::systemFunction(L"shell32.dll", "SHGetPropertyStoreForWindow", &SHGetPropertyStoreForWindow);
    auto* clear = windows::systemFunction(L"ole32.dll", "PropVariantClear", &PropVariantClear);
    IPropertyStore* store = nullptr;
    // Both functions are checked before the store is requested, so a store is never obtained
    // without the means to clear the value read from it.
    if (!getStore || !clear || FAILED(getStore(window, IID_IPropertyStore, reinterpret_cast<void**>(&store))) || !store)
        return std::nullopt;
    PROPVARIANT value;
    PropVariantInit(&value);
    std::optional<std::string> id;
    // Success alone does not prove an id: for a property that is not set, GetValue can succeed and
    // leave the value VT_EMPTY. An empty string counts as no id too, so that describe() falls back
    // to the base name.
    if (SUCCEEDED(store->GetValue(APP_USER_MODEL_ID_KEY, &value)) && value.vt == VT_LPWSTR && value.pwszVal &&
        value.pwszVal[0] != L'\0')
        id = windows::utf8FromWide(value.pwszVal);
    // The id has been converted into its own string by now, because this frees the text behind
    // pwszVal. After a failed GetValue the value is still empty from PropVariantInit, and clearing
    // it does nothing.
    clear(&value);
    store->Release();
    return id;
}

// The FileDescription of the executable's version resource, in its first language.
std::optional<std::string> fileDescription(const std::string& path)
{
    auto* infoSize = windows::systemFunction(L"version.dll", "GetFileVersionInfoSizeW", &GetFileVersionInfoSizeW);
    auto* info = windows::systemFunction(L"version.dll", "GetFileVersionInfoW", &GetFileVersionInfoW);
    auto* query = windows::systemFunction(L"version.dll", "VerQueryValueW", &VerQueryValueW);
    if (!infoSize || !info || !query)
        return std::nullopt;
    const std::wstring widePath = windows::wideFromUtf8(path);
    DWORD ignored = 0;
    const DWORD size = infoSize(widePath.c_str(), &ignored);
    // Zero means that the size could not be had, as for an executable without a version resource;
    // describe() then uses the base name.
    if (size == 0)
        return std::nullopt;
    // VerQueryValueW answers with pointers into this buffer, so it has to outlive translations and
    // description. The text is converted to a separate string before the buffer goes.
    std::vector<unsigned char> data(size);
    if (!info(widePath.c_str(), 0, size, data.data()))
        return std::nullopt;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    // For this block the length is in bytes, and one language and code page pair takes 4. A
    // shorter answer would make translations[0] read past the block.
    if (!query(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation))
        return std::nullopt;
    wchar_t name[64];
    // Language 0x0409 with code page 0x04B0 gives \StringFileInfo\040904b0\FileDescription. The
    // result is 40 characters for every pair, which fits the 64 with its terminator.
    std::swprintf(name, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", translations[0].language,
                  translations[0].codePage);
    wchar_t* description = nullptr;
    if (!query(data.data(), name, reinterpret_cast<void**>(&description), &length) || length == 0 ||
        !description || description[0] == L'\0')
        return std::nullopt;
    return windows::utf8FromWide(description);
}

// Only the image path is required; the name and the bundle identifier each fall back to the base
// name. C:\Tools\edit.exe with no FileDescription and no window is described as edit.exe in both.
// A null window is allowed and just skips the id lookup.
std::optional<RunningApplication> describe(DWORD processId, HWND window)
{
    const std::string path = windows::processImagePath(processId);
    if (path.empty())
        return std::nullopt;
    RunningApplication application;
    application.processIdentifier = static_cast<Pid>(processId);
    const std::string base = windows::baseName(path);
    application.localizedName = fileDescription(path).value_or(base);
    std::optional<std::string> id = window ? appUserModelId(window) : std::nullopt;
    application.bundleIdentifier = id.value_or(base);
    application.bundlePath = path;
    return application;
}

// Carries the wanted process in and the window out through the callback's LPARAM, since a lambda
// passed as a plain function pointer cannot capture. It can live on the stack because EnumWindows
// returns only after its last callback.
struct WindowSearch {
    DWORD processId;
    HWND found;
};

// The process's frontmost visible top-level window.
HWND topWindowOf(DWORD processId)
{
    WindowSearch search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<WindowSearch*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // Owned windows, such as dialogs, are passed over in favour of the main window; TRUE
            // goes on to the next window.
            if (owner != wanted->processId || !IsWindowVisible(window) || GetWindow(window, GW_OWNER))
                return TRUE;
            wanted->found = window;
            // Windows are enumerated from the top of the Z order down, so the first match is the
            // frontmost. Stopping makes EnumWindows itself return FALSE, which is why the result
            // is taken from search.found.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

AccessibilityElementRef applicationElement(DWORD processId, std::uint32_t timeoutMs)
{
    return AccessibilityElementRef(
        new AccessibilityElement{AccessibilityElement::Kind::application, processId, nullptr, timeoutMs});
}

} // namespace

std::optional<RunningApplication> frontmostApplication()
{
    const std::optional<windows::Foreground> front = windows::foreground();
    if (!front)
        return std::nullopt;
    return describe(front->processId, front->window);
}

std::optional<RunningApplication> runningApplication(Pid pid)
{
    // Checked before the cast, which would turn -1 into the process id 4294967295.
    if (pid <= 0)
        return std::nullopt;
    const auto processId = static_cast<DWORD>(pid);
    const std::optional<windows::Foreground> front = windows::foreground();
    // The foreground window is preferred because it may be one that topWindowOf() passes over,
    // such as an owned dialog.
    return describe(processId, front && front->processId == processId ? front->window : topWindowOf(processId));
}

void releaseAccessibilityElement(AccessibilityElement* element) { delete element; }

AccessibilityElementRef createSystemWideElement() { return AccessibilityElementRef(new AccessibilityElement{}); }

AccessibilityElementRef createApplicationElement(Pid pid)
{
    if (pid <= 0)
        return nullptr;
    return applicationElement(static_cast<DWORD>(pid), AccessibilityElement::DEFAULT_TIMEOUT_MS);
}

void setMessagingTimeout(AccessibilityElement& element, float seconds)
{
    // Zero, negative, NaN and values from 3600 up leave the former timeout in place, and the upper
    // limit keeps the product within 32 bits. 0.25 becomes 250 ms. Elements already derived from
    // this one keep their own copy.
    if (seconds > 0 && seconds < 3600)
        element.timeoutMs = static_cast<std::uint32_t>(seconds * 1000);
}

// Callers walk down from the system-wide element to the application, its window and the title, one
// attribute per call. Each element answered on the way is a new one that the caller owns and that
// inherits the timeout. A status other than 0 comes with an empty value.
AttributeResult copyAttributeValue(AccessibilityElement& element, const char* attribute)
{
    using Kind = AccessibilityElement::Kind;
    const std::string_view name = attribute;
    if (element.kind == Kind::systemWide && name == "AXFocusedApplication") {
        const std::optional<windows::Foreground> front = windows::foreground();
        if (!front)
            return {kAXErrorNoValue, {}};
        // The window with the keyboard focus may belong to another process than the frame
        // around it (an embedded window).
        DWORD processId = front->processId;
        GUITHREADINFO info{};
        // GetGUIThreadInfo fails unless the size is set beforehand. On failure, or when no window
        // has the focus, the foreground window's process stands.
        info.cbSize = sizeof info;
        if (GetGUIThreadInfo(front->threadId, &info) && info.hwndFocus) {
            DWORD focusProcess = 0;
            if (GetWindowThreadProcessId(info.hwndFocus, &focusProcess) && focusProcess != 0)
                processId = focusProcess;
        }
        return {0, applicationElement(processId, element.timeoutMs)};
    }
    if (element.kind == Kind::application && name == "AXFocusedWindow") {
        const std::optional<windows::Foreground> front = windows::foreground();
        // The foreground is read afresh, so it may have changed since the application element was
        // made; the search then finds the window of the process asked about, not the one now in
        // front.
        HWND window = front && front->processId == element.processId ? front->window : topWindowOf(element.processId);
        if (!window)
            return {kAXErrorNoValue, {}};
        return {0, AccessibilityElementRef(
                       new AccessibilityElement{Kind::window, element.processId, window, element.timeoutMs})};
    }
    if (element.kind == Kind::window && name == "AXTitle") {
        std::optional<std::string> title = windows::windowTitle(element.window, element.timeoutMs);
        if (!title)
            return {kAXErrorNoValue, {}};
        return {0, std::move(*title)};
    }
    // Reached for an unknown name and also for a known one asked of the wrong kind, such as
    // AXTitle of an application.
    return {kAXErrorAttributeUnsupported, {}};
}

std::optional<Pid> elementPid(AccessibilityElement& element)
{
    if (element.kind == AccessibilityElement::Kind::systemWide)
        return std::nullopt;
    // For a window this is the process id copied from its application element, not looked up
    // again.
    return static_cast<Pid>(element.processId);
}

} // namespace platform
