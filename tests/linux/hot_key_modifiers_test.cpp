// A hot key's Carbon modifiers as every Linux way registers them: Command is Control there.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/linux/window_system_calls.h"

namespace {

TEST(HotKeyModifiers, CommandAndControlAreBothControl)
{
    using namespace platform::linux_backend;
    struct Case {
        std::uint32_t carbon;
        ModifierKeys keys;
    };
    const Case cases[] = {
        {0, 0},
        {0x100, MODIFIER_CONTROL},                                      // cmdKey
        {0x1000, MODIFIER_CONTROL},                                     // controlKey
        {0x1100, MODIFIER_CONTROL},                                     // both
        {0x800 | 0x200, MODIFIER_ALT | MODIFIER_SHIFT},                 // optionKey, shiftKey
        {0x100 | 0x200 | 0x800, MODIFIER_CONTROL | MODIFIER_SHIFT | MODIFIER_ALT},
        {0x400 | 0x1, 0}, // alphaLock and the active flag ask for no modifier, Caps Lock least of all
    };
    for (const Case& c : cases)
        EXPECT_EQ(hotKeyModifiers(c.carbon), c.keys) << std::hex << c.carbon;
}

} // namespace
