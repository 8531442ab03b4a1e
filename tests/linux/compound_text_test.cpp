// COMPOUND_TEXT window titles turned into UTF-8, through glibc's iconv tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/x11/compound_text.h"

namespace {

using platform::x11::compoundTextToUtf8;

// ESC - puts a 96-character set into GR, the bytes from 0xA0 up, and ESC ( puts a 94-character set
// into GL. After ESC - L, which selects ISO 8859-5, the byte 0xB7 therefore reads as "З". The
// double-byte cases give the same character in either half: 0x30 0x21 in GL and 0xB0 0xA1 in GR
// are both "亜".
TEST(CompoundText, DecodesEachSetInItsHalf)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\xE9a"
    // would be read as one escape, not as 0xE9 and the letter a.
    const Case cases[] = {
        {"empty", "", ""},
        {"Latin-1 in GR by default", "caf\xE9 cr\xE8me", "café crème"},
        {"GL and GR runs keep their order", "\xE9" "a\xE9", "éaé"},
        {"tab and newline", "a\tb\nc", "a\tb\nc"},
        {"Cyrillic by ESC - L", "\x1B-L\xB7\xD0\xDC\xD5\xE2\xDA\xD8", "Заметки"},
        // What xterm 379 stores for -T "Заметки — café".
        {"xterm's title", "\x1B-L\xB7\xD0\xDC\xD5\xE2\xDA\xD8 \x1B%G\xE2\x80\x94\x1B%@ caf\x1B-A\xE9", "Заметки — café"},
        {"a UTF-8 segment keeps the designations around it", "\x1B-L\x1B%Gx\x1B%@\xD0", "xа"},
        {"a UTF-8 segment open to the end", "a\x1B%G\xE2\x82\xAC", "a€"},
        {"Greek", "\x1B-F\xE1", "α"},
        {"Latin-9's euro sign", "\x1B-b\xA4", "€"},
        {"JIS-Roman, then ASCII again", "\x1B(J\\~\x1B(B\\~", "¥‾\\~"},
        {"JIS X 0201 Katakana in GR", "\x1B)I\xB1\xDF", "ｱﾟ"},
        {"JIS X 0208 in GL, with a space", "\x1B$(B\x30\x21 \x30\x21\x1B(Bx", "亜 亜x"},
        {"JIS X 0208 in GR beside ASCII in GL", "\x1B$)B\xB0\xA1x\xB0\xA1", "亜x亜"},
        {"GB 2312", "\x1B$)A\xB0\xA1", "啊"},
        {"KS C 5601", "\x1B$)C\xB0\xA1", "가"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compoundTextToUtf8(c.bytes), std::optional<std::string>(c.text)) << c.name;
}

// One bad sequence refuses the whole title. "abc" followed by a lone escape must give nullopt, not
// the "abc" that could still be decoded.
TEST(CompoundText, RefusesWhatItCannotDecode)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In the UTF-8 segments, ED A0 80 would decode to the surrogate U+D800 and F4 90 80 80 to
    // U+110000, one past the last code point.
    const Case cases[] = {
        {"an escape cut short", "abc\x1B"},
        {"a designation without its final byte", "abc\x1B-"},
        {"a double-byte designation cut short", "\x1B$("},
        {"a byte outside the escape sequence syntax", "\x1B-\x01" "abc"},
        {"an unknown 96-character set", "\x1B-Z\xA0"},
        {"a 96-character set into GL", "\x1B,A\xE9"},
        {"an extended segment", "\x1B%/1\x80\x84" "abcd\x02xyz"},
        {"a directionality sequence", "\x9B" "1]abc"},
        {"a forbidden control", "a\x07" "b"},
        {"DELETE", "a\x7F"},
        {"a code without a character", "\x1B-C\xA5"},
        {"half a double-byte character", "\x1B$)B\xB0\xA1\xB0"},
        {"a double-byte character across GL and GR", "\x1B$(B\x1B$)B\x30\xA1"},
        {"a Katakana code outside the set", "\x1B)I\xE0\xA1"},
        {"an unused GR code of a 94-character set", "\x1B)B\xFF"},
        {"a surrogate in a UTF-8 segment", "\x1B%G\xED\xA0\x80\x1B%@"},
        {"a code point beyond Unicode in a UTF-8 segment", "\x1B%G\xF4\x90\x80\x80\x1B%@"},
        {"an escape inside a UTF-8 segment", "\x1B%Ga\x1B-Lb"},
    };
    // An empty string would fail here too, since it differs from nullopt.
    for (const Case& c : cases)
        EXPECT_EQ(compoundTextToUtf8(c.bytes), std::nullopt) << c.name;
}

} // namespace
