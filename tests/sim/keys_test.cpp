/*
 * Checks the key name table and the parsing built on it: accelerator texts such as "Cmd+K" become
 * modifier flags, a main key code and a Carbon mask, and shortcut steps become pauses or chords.
 * Table lookups are exact, while accelerator pieces are trimmed and lower-cased first, which is
 * why the table may hold no capitals. The cases are mostly rows of input and expected result, with
 * std::nullopt for input that yields no key or step.
 */
#include <gtest/gtest.h>

#include <set>

#include "keys/accelerators.h"
#include "keys/key_tables.h"

namespace {

using namespace korvane;
using platform::kCGEventFlagMaskAlternate;
using platform::kCGEventFlagMaskCommand;
using platform::kCGEventFlagMaskControl;
using platform::kCGEventFlagMaskShift;

TEST(KeyTable, Has103NamesFor101CodesAnd47SingleCharacterKeys)
{
    std::set<std::string_view> names;
    std::set<KeyCode> codes;
    int single = 0;
    for (const NamedKey& entry : ANSI_KEY_CODES) {
        names.insert(entry.name);
        codes.insert(entry.code);
        single += entry.name.size() == 1;
        // A name with a capital could not be reached from an accelerator, whose pieces are
        // lower-cased before the exact lookup.
        for (char c : entry.name)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << entry.name;
    }
    EXPECT_EQ(names.size(), 103u);
    // Two codes fewer than names: "enter" and "return" share 36, and "esc" and "escape" share 53.
    EXPECT_EQ(codes.size(), 101u);
    EXPECT_EQ(single, 47);
}

TEST(KeyTable, LookupsAreExact)
{
    struct Case {
        std::string_view name;
        std::optional<KeyCode> code;
    };
    const Case cases[] = {
        {"f20", 90}, {"num8", 91}, {"num9", 92}, {"enter", 36}, {"return", 36}, {"esc", 53},
        {"escape", 53}, {"delete", 117}, {"backspace", 51}, {"`", 50}, {"\\", 42}, {"isosection", 10},
        {"insert", 114}, {"numlock", 71}, {"f17", 64}, {"a", 0}, {"z", 6}, {"0", 29},
        {"Space", std::nullopt}, {"plus", std::nullopt}, {"+", std::nullopt}, {"fn", std::nullopt},
        {"cmd", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookupKeyCode(c.name), c.code) << c.name;
    EXPECT_EQ(VK_C, *lookupKeyCode("c"));
    EXPECT_EQ(VK_V, *lookupKeyCode("v"));
}

TEST(KeyTable, ModifierKeysAreInCommandControlOptionShiftOrder)
{
    // An ASSERT, because the indexing below would run out of range on a shorter table.
    ASSERT_EQ(MODIFIER_KEYS.size(), 4u);
    EXPECT_EQ(MODIFIER_KEYS[0].flag, kCGEventFlagMaskCommand);
    EXPECT_EQ(MODIFIER_KEYS[0].key, 55);
    EXPECT_EQ(MODIFIER_KEYS[1].flag, kCGEventFlagMaskControl);
    EXPECT_EQ(MODIFIER_KEYS[1].key, 59);
    EXPECT_EQ(MODIFIER_KEYS[2].flag, kCGEventFlagMaskAlternate);
    EXPECT_EQ(MODIFIER_KEYS[2].key, 58);
    EXPECT_EQ(MODIFIER_KEYS[3].flag, kCGEventFlagMaskShift);
    EXPECT_EQ(MODIFIER_KEYS[3].key, 56);
}

struct AcceleratorCase {
    std::string_view text;
    CGEventFlags flags;
    // Empty when there is no main key. It cannot be 0 instead, since 0 is the code of "a".
    std::optional<KeyCode> key;
    // The sum of 0x100 for Command, 0x200 for Shift, 0x800 for Option and 0x1000 for Control, so
    // the four together give 0x1B00.
    std::uint32_t carbon;
};

TEST(Accelerators, FlagsKeyAndCarbonMask)
{
    constexpr CGEventFlags cmd = kCGEventFlagMaskCommand, ctrl = kCGEventFlagMaskControl,
                           opt = kCGEventFlagMaskAlternate, shift = kCGEventFlagMaskShift;
    // The main key comes from the first piece that is not a modifier: "A+B" gives 0 for "a", and
    // "Foo+A" gives nothing because the unknown "foo" is not skipped in favour of "a". Empty
    // pieces between plus signs vanish, so "++Shift+++Tab++" still finds Tab, but a blank piece
    // counts: in "Cmd+ +K" it stands before "k" and names no key.
    const AcceleratorCase cases[] = {
        {"CommandOrControl+Shift+Space", cmd | shift, 49, 0x300},
        {"Ctrl+Alt+Delete", ctrl | opt, 117, 0x1800},
        {" cmd + k ", cmd, 40, 0x100},
        {"\tCMD\xC2\xA0+\xE3\x80\x80K", cmd, 40, 0x100}, // tab, no-break space, ideographic space
        {"Super+Meta+Cmd", cmd, std::nullopt, 0x100},
        {"CmdOrCtrl+C", cmd, 8, 0x100},
        {"AltGr+E", opt, 14, 0x800},
        {"Option+Shift+Control+Command+F1", cmd | ctrl | opt | shift, 122, 0x1B00},
        {"A+Cmd", cmd, 0, 0x100},
        {"A+B", 0, 0, 0},
        {"Foo+A", 0, std::nullopt, 0},
        {"Fn+F5", 0, std::nullopt, 0},
        {"Cmd+Shift", cmd | shift, std::nullopt, 0x300},
        {"Cmd++", cmd, std::nullopt, 0x100},
        {"+", 0, std::nullopt, 0},
        {"", 0, std::nullopt, 0},
        {"Cmd+ +K", cmd, std::nullopt, 0x100},
        {"Cmd+CapsLock", cmd, 57, 0x100},
        {"Cmd+\nK", cmd, std::nullopt, 0x100}, // a line feed is not trimmed
        {"SHIFT+\xC4\xB0", shift, std::nullopt, 0x200}, // U+0130 lower-cases to two code points
        {"\xE2\x84\xAA", 0, 40, 0},                     // KELVIN SIGN lower-cases to "k"
        {"++Shift+++Tab++", shift, 48, 0x200},
    };
    for (const AcceleratorCase& c : cases) {
        // The flags and the mask do not depend on a main key being found: "Cmd+CapsLock" and
        // "Cmd++" both give Command.
        EXPECT_EQ(requiredFlags(c.text), c.flags) << c.text;
        EXPECT_EQ(mainKeyCode(c.text), c.key) << c.text;
        EXPECT_EQ(carbonModifiers(c.text), c.carbon) << c.text;
    }
}

TEST(Accelerators, PiecesAreTrimmedAndLowerCasedWithTheFullMapping)
{
    EXPECT_EQ(normalisedPieces("\xC4\xB0+ A "), (std::vector<std::string>{"i\xCC\x87", "a"}));
    // Empty pieces are dropped before trimming. The text splits into " ", " " and ""; the last is
    // dropped, and the two blanks stay as empty strings.
    EXPECT_EQ(normalisedPieces(" + +"), (std::vector<std::string>{"", ""}));
}

TEST(ShortcutSteps, PausesAndChords)
{
    struct Case {
        std::string_view text;
        std::optional<ShortcutStep> step;
    };
    // A pause takes decimal digits with an optional sign and must fit 32 bits: 4294967295 passes
    // and 4294967296 does not. A minus sign is accepted only before zero. Neither the prefix nor
    // the number is trimmed or lower-cased, unlike the pieces of a chord. A chord needs a main
    // key, so "Cmd" alone is no step.
    const Case cases[] = {
        {"sleep:250", Sleep{250}},
        {"sleep:+250", Sleep{250}},
        {"sleep:0", Sleep{0}},
        {"sleep:-0", Sleep{0}},
        {"sleep:-00", Sleep{0}},
        {"sleep:007", Sleep{7}},
        {"sleep:4294967295", Sleep{4294967295u}},
        {"sleep:4294967296", std::nullopt},
        {"sleep:-1", std::nullopt},
        {"sleep:", std::nullopt},
        {"sleep: 250", std::nullopt},
        {"sleep:250 ", std::nullopt},
        {"sleep:1e3", std::nullopt},
        {"sleep:0x10", std::nullopt},
        {"sleep:+", std::nullopt},
        {"Sleep:250", std::nullopt},
        {" sleep:250", std::nullopt},
        {"space", Chord{49, 0}},
        {"Cmd+V", Chord{9, kCGEventFlagMaskCommand}},
        {"Shift+Tab", Chord{48, kCGEventFlagMaskShift}},
        {"Cmd", std::nullopt},
        {"Foo", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseShortcutStep(c.text), c.step) << c.text;
}

} // namespace
