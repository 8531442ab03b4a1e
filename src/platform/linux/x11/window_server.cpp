// Spaces are the window manager's virtual desktops (EWMH): a Space id is a desktop number,
// and the one display lists every desktop as a Space of type 0.
#include <cstring>

#include "platform/linux/x11/calls.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/x_properties.h"

namespace platform::x11 {
namespace {

// _NET_WM_DESKTOP of a window that shows on every desktop.
constexpr std::uint32_t ALL_DESKTOPS = 0xFFFFFFFF;
// A bound on the desktops listed, against a corrupt _NET_NUMBER_OF_DESKTOPS.
constexpr std::uint32_t MAX_DESKTOPS = 1024;

std::optional<std::uint32_t> desktopCount()
{
    return cardinal(rootWindow(), "_NET_NUMBER_OF_DESKTOPS");
}

std::optional<Value> spacesForWindow(std::int64_t windowNumber)
{
    ServerWaitLimit limit;
    // X window ids are 32-bit, and 0 is None.
    if (windowNumber <= 0 || windowNumber > 0xFFFFFFFF || !displayConnection())
        return std::nullopt;
    PropertyAnswer answer =
        readProperty(static_cast<xcb_window_t>(windowNumber), atom("_NET_WM_DESKTOP"));
    if (!answer.windowExists)
        return std::nullopt;
    Array spaces;
    if (!answer.value || answer.value->format != 32 || answer.value->bytes.size() < 4)
        return arrayValue(std::move(spaces));
    // Items of format 32 arrive in this machine's byte order.
    std::uint32_t desktop = 0;
    std::memcpy(&desktop, answer.value->bytes.data(), sizeof desktop);
    if (desktop == ALL_DESKTOPS) {
        for (std::uint32_t i = 0; i < desktopCount().value_or(0) && i < MAX_DESKTOPS; ++i)
            spaces.push_back(integerValue(i));
    } else {
        spaces.push_back(integerValue(desktop));
    }
    return arrayValue(std::move(spaces));
}

std::optional<Value> displaySpaces()
{
    ServerWaitLimit limit;
    std::optional<std::uint32_t> count = desktopCount();
    if (!count)
        return std::nullopt;
    Array spaces;
    for (std::uint32_t i = 0; i < *count && i < MAX_DESKTOPS; ++i)
        spaces.push_back(dictionaryValue({{textValue("type"), integerValue(0)}, {textValue("ManagedSpaceID"), integerValue(i)}}));
    return arrayValue({dictionaryValue({{textValue("Spaces"), arrayValue(std::move(spaces))}})});
}

} // namespace

const linux_backend::WindowServerCalls X11_WINDOW_SERVER{spacesForWindow, displaySpaces};

} // namespace platform::x11
