// UTF-16 text as both Wayland sessions decode it before planning keys: a lone surrogate half
// must vanish, not turn into a character that a key would then type.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/typed_characters.h"

namespace {

using platform::linux_backend::decodeUnits;

TEST(DecodeUnits, JoinsSurrogatePairsAndDropsLoneHalves)
{
    struct Case {
        std::u16string units;
        std::u32string characters;
    };
    const Case cases[] = {
        {u"", U""},
        {u"a\u00e9\u20ac", U"a\u00e9\u20ac"},
        {u"x\U0001F600y", U"x\U0001F600y"},
        {std::u16string{u'a', char16_t(0xD83D)}, U"a"},                     // high half at the end
        {std::u16string{char16_t(0xDE00), u'b'}, U"b"},                     // low half first
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, U"\U0001F600"}, // two highs
        {std::u16string{char16_t(0xD83D), u'c', char16_t(0xDE00)}, U"c"},   // pair split by a letter
        {std::u16string{char16_t(0xFFFF), u'\r', u'\n'}, U"\uFFFF\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeUnits(c.units), c.characters) << "case " << &c - cases;
}

} // namespace
