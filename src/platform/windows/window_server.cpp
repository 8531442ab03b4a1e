// Virtual desktops through the documented IVirtualDesktopManager: the desktop of a window, by
// its GUID. Windows documents no list of all desktops; the list answered is that of the
// desktops that hold a top-level window. A desktop's number is the first 63 bits of its GUID.
#include "platform/window_server.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "platform/windows/system_libraries.h"

namespace platform {
namespace {

// CLSID_VirtualDesktopManager {AA509086-5CA9-4C25-8F95-589D3C07B48A} and
// IID_IVirtualDesktopManager {A5CD92FF-29BE-454C-8D04-D82879FB3F1B}, as documented.
constexpr CLSID VIRTUAL_DESKTOP_MANAGER = {0xAA509086, 0x5CA9, 0x4C25, {0x8F, 0x95, 0x58, 0x9D, 0x3C, 0x07, 0xB4, 0x8A}};
constexpr IID VIRTUAL_DESKTOP_MANAGER_INTERFACE = {
    0xA5CD92FF, 0x29BE, 0x454C, {0x8D, 0x04, 0xD8, 0x28, 0x79, 0xFB, 0x3F, 0x1B}};

// A null manager means that creation failed, and result then tells why. It stays E_FAIL when the
// ole32 functions themselves are not found.
struct DesktopManager {
    IVirtualDesktopManager* manager = nullptr;
    HRESULT result = E_FAIL;
};

// Created once per run: both queries of --window-spaces use it.
DesktopManager& desktopManager()
{
    static DesktopManager created = [] {
        DesktopManager made;
        auto* initialize = windows::systemFunction(L"ole32.dll", "CoInitializeEx", &CoInitializeEx);
        auto* createInstance = windows::systemFunction(L"ole32.dll", "CoCreateInstance", &CoCreateInstance);
        if (!initialize || !createInstance)
            return made;
        // COM has to be initialized on a thread before it creates objects there. As this runs
        // once, the apartment is that of whichever thread asks first. S_FALSE, for a thread
        // already initialized, passes the FAILED test as a success.
        made.result = initialize(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(made.result))
            return made;
        made.result = createInstance(VIRTUAL_DESKTOP_MANAGER, nullptr, CLSCTX_ALL, VIRTUAL_DESKTOP_MANAGER_INTERFACE,
                                       reinterpret_cast<void**>(&made.manager));
        return made;
    }();
    return created;
}

// The first eight bytes are the GUID's Data1, Data2 and Data3, read as one little-endian number:
// {00000001-0002-0003-...} gives 0x0003000200000001. Clearing the top bit keeps the result from
// being negative as a signed integer. Both queries number desktops through this function, so their
// answers can be matched.
std::int64_t desktopNumber(const GUID& desktop)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &desktop, sizeof bits);
    return static_cast<std::int64_t>(bits & 0x7FFFFFFFFFFFFFFFull);
}

// The text takes ten characters and a terminator, which fits the 16 bytes; E_FAIL reads
// 0x80004005.
std::string hex(HRESULT result)
{
    char text[16];
    wsprintfA(text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

} // namespace

// The connection number has no use here: both queries below ignore the argument.
std::int32_t mainConnectionId() { return 0; }

// The answer is an array with a single desktop number. Every failure writes its reason to standard
// error before returning nullopt.
std::optional<Value> copySpacesForWindows(std::int32_t, std::uint32_t, std::int64_t windowNumber)
{
    DesktopManager& desktops = desktopManager();
    if (!desktops.manager) {
        writeError("Windows offers no virtual desktop manager here (IVirtualDesktopManager: " + hex(desktops.result) + ")\n");
        return std::nullopt;
    }
    // The number is the window handle's own value, as copyWindowList gives it under
    // kCGWindowNumber. Handles go stale when their window closes, hence the IsWindow test.
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(windowNumber));
    if (!IsWindow(window)) {
        writeError("no window has the number " + std::to_string(windowNumber) + "\n");
        return std::nullopt;
    }
    GUID desktop{};
    const HRESULT result = desktops.manager->GetWindowDesktopId(window, &desktop);
    if (FAILED(result)) {
        writeError("IVirtualDesktopManager::GetWindowDesktopId: " + hex(result) + "\n");
        return std::nullopt;
    }
    return arrayValue({integerValue(desktopNumber(desktop))});
}

// Unlike copySpacesForWindows, this returns nullopt without a message when there is no manager.
std::optional<Value> copyManagedDisplaySpaces(std::int32_t)
{
    DesktopManager& desktops = desktopManager();
    if (!desktops.manager)
        return std::nullopt;
    struct Walk {
        IVirtualDesktopManager* manager;
        std::vector<std::int64_t> numbers;
    } walk{desktops.manager, {}};
    // The lambda captures nothing, as a Win32 callback must be a plain function; its state travels
    // through the LPARAM. It returns TRUE even for windows it skips, because FALSE would end the
    // walk.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* state = reinterpret_cast<Walk*>(data);
            GUID desktop{};
            if (IsWindowVisible(window) && SUCCEEDED(state->manager->GetWindowDesktopId(window, &desktop)) &&
                desktop != GUID_NULL) {
                const std::int64_t number = desktopNumber(desktop);
                // Several windows usually share a desktop, so a number is added only when first
                // met: three windows on two desktops leave two numbers.
                if (std::find(state->numbers.begin(), state->numbers.end(), number) == state->numbers.end())
                    state->numbers.push_back(number);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    Array spaces;
    for (std::int64_t number : walk.numbers)
        spaces.push_back(dictionaryValue({{textValue("type"), integerValue(0)}, {textValue("ManagedSpaceID"), integerValue(number)}}));
    // One display: Windows' virtual desktops span all of them.
    return arrayValue({dictionaryValue({{textValue("Spaces"), arrayValue(std::move(spaces))}})});
}

} // namespace platform
