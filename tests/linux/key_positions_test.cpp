// A hot key's Carbon modifiers as every Linux session registers them: Command is Control there.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/linux/key_positions.h"

namespace {

TEST(HotKeyFlags, CommandAndControlAreBothControl)
{
    using platform::kCGEventFlagMaskAlternate;
    using platform::kCGEventFlagMaskControl;
    using platform::kCGEventFlagMaskShift;
    struct Case {
        std::uint32_t carbon;
        platform::CGEventFlags flags;
    };
    const Case cases[] = {
        {0, 0},
        {0x100, kCGEventFlagMaskControl},                                                         // cmdKey
        {0x1000, kCGEventFlagMaskControl},                                                        // controlKey
        {0x1100, kCGEventFlagMaskControl},                                                        // both
        {0x800 | 0x200, kCGEventFlagMaskAlternate | kCGEventFlagMaskShift},                       // option, shift
        {0x100 | 0x200 | 0x800, kCGEventFlagMaskControl | kCGEventFlagMaskShift | kCGEventFlagMaskAlternate},
        {0x400 | 0x1, 0}, // alphaLock and the active flag ask for no modifier
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::linux_backend::hotKeyFlags(c.carbon), c.flags) << std::hex << c.carbon;
}

} // namespace
