// UTF-16 text as every Linux way gets it: whole code points, one Return per line break, no
// control character that would act as an editing key, and where each character is due in the
// units it came in (a piece types exactly its own characters).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/typed_characters.h"

namespace {

using platform::linux_backend::typedText;

TEST(TypedText, DecodesOnceFoldsLineBreaksAndDropsWhatIsNotTyped)
{
    struct Case {
        std::u16string units;
        std::u32string characters;
        std::vector<std::size_t> unitEnds;
    };
    const Case cases[] = {
        {u"", U"", {}},
        {u"a\u00e9\u20ac", U"a\u00e9\u20ac", {1, 2, 3}},
        {u"x\U0001F600y", U"x\U0001F600y", {1, 3, 4}},
        {std::u16string{u'a', char16_t(0xD83D)}, U"a", {1}},                      // high half at the end
        {std::u16string{char16_t(0xDE00), u'b'}, U"b", {2}},                      // low half first
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, U"\U0001F600", {3}},
        {std::u16string{char16_t(0xD83D), u'c', char16_t(0xDE00)}, U"c", {2}},    // pair split by a letter
        // CR LF is one line break, due with its CR; a lone CR and a lone LF are one each.
        {u"a\r\nb", U"a\nb", {1, 2, 4}},
        {u"\r\r\n\n", U"\n\n\n", {1, 2, 4}},
        {u"\n\r", U"\n\n", {1, 2}},
        // Tab is typed; Escape, Backspace, Delete and C1 controls would edit the document.
        {u"\t\x1b\b\x7f\u0085z", U"\tz", {1, 6}},
    };
    for (const Case& c : cases) {
        const auto text = typedText(c.units);
        EXPECT_EQ(text.characters, c.characters) << "case " << &c - cases;
        EXPECT_EQ(text.unitEnds, c.unitEnds) << "case " << &c - cases;
    }
}

} // namespace
