// The window server's Spaces through three private functions that no published header
// declares. They are exported by CoreGraphics (its SDK stub lists them; at run time CoreGraphics
// re-exports them from the SkyLight framework), so an ordinary link against CoreGraphics binds
// them; no run-time lookup is needed.
#include "platform/window_server.h"

#include <CoreFoundation/CoreFoundation.h>

#include "platform/macos/core_foundation.h"

extern "C" {
// The connection to the window server of this process.
std::int32_t CGSMainConnectionID(void);
// The Spaces of the windows (CFNumbers) in windowNumbers, as selected by mask: an owned
// CFArray of CFNumbers, or null.
CFArrayRef CGSCopySpacesForWindows(std::int32_t connection, std::uint32_t mask, CFArrayRef windowNumbers);
// One owned dictionary per display, each with its Spaces under "Spaces"; or null.
CFArrayRef CGSCopyManagedDisplaySpaces(std::int32_t connection);
}

namespace platform {

std::int32_t mainConnectionId() { return CGSMainConnectionID(); }

std::optional<Value> copySpacesForWindows(std::int32_t connection, std::uint32_t selectorMask, std::int64_t windowNumber)
{
    macos::CFOwned<CFNumberRef> number = macos::adoptCF(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &windowNumber));
    if (!number)
        return std::nullopt;
    const void* elements[] = {number.get()};
    macos::CFOwned<CFArrayRef> windows = macos::adoptCF(CFArrayCreate(kCFAllocatorDefault, elements, 1, &kCFTypeArrayCallBacks));
    if (!windows)
        return std::nullopt;
    macos::CFOwned<CFArrayRef> spaces = macos::adoptCF(CGSCopySpacesForWindows(connection, selectorMask, windows.get()));
    if (!spaces)
        return std::nullopt;
    return macos::valueFromCF(spaces.get());
}

std::optional<Value> copyManagedDisplaySpaces(std::int32_t connection)
{
    macos::CFOwned<CFArrayRef> displays = macos::adoptCF(CGSCopyManagedDisplaySpaces(connection));
    if (!displays)
        return std::nullopt;
    return macos::valueFromCF(displays.get());
}

} // namespace platform
