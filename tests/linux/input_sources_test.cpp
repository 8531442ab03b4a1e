// Key translation and key positions on real xkbcommon keymaps, picked through xkbcommon's own
// XKB_DEFAULT_* variables (no display).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "keys/key_tables.h"
#include "layout/current_layout.h"
#include "platform/input_sources.h"

namespace {

// A null variant stands for an unset variable, not for an empty one.
struct KeymapNames {
    const char* layout;
    const char* variant;
};

// Selects the default keymap for the rest of the test; restored by the fixture.
void useKeymap(KeymapNames names)
{
    setenv("XKB_DEFAULT_LAYOUT", names.layout, 1);
    // Unsetting matters when one test walks through several keymaps: without it, "nodeadkeys" from
    // a German case would still apply to the Russian one after it.
    if (names.variant)
        setenv("XKB_DEFAULT_VARIANT", names.variant, 1);
    else
        unsetenv("XKB_DEFAULT_VARIANT");
}

// Removes the variables before and after each test, so neither the caller's environment nor an
// earlier test picks the keymap. With DISPLAY gone as well, no X server can supply one.
class DefaultKeymap : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        unsetenv("XKB_DEFAULT_LAYOUT");
        unsetenv("XKB_DEFAULT_VARIANT");
    }
    void TearDown() override { SetUp(); }
};

// The keymap is chosen first because the layout is taken from the variables as they are at that
// moment. When there is no layout, the returned text names the cause in the failed comparison, and
// the null reference is not dereferenced.
std::optional<std::string> translateOn(KeymapNames names, platform::KeyCode key)
{
    useKeymap(names);
    platform::KeyboardLayoutRef layout = platform::copyCurrentKeyboardLayout();
    if (!layout)
        return "(no layout)";
    return korvane::translateKey(*layout, key);
}

TEST_F(DefaultKeymap, EveryOneCharacterKeyTypesItsNameOnUs)
{
    useKeymap({"us", nullptr});
    platform::KeyboardLayoutRef layout = platform::copyCurrentKeyboardLayout();
    ASSERT_TRUE(layout);
    int keys = 0;
    for (const korvane::NamedKey& key : korvane::ANSI_KEY_CODES) {
        if (key.name.size() != 1)
            continue;
        // Counted so that the test cannot pass on a table that is empty or has lost entries; the
        // loop alone would accept both.
        ++keys;
        EXPECT_EQ(korvane::translateKey(*layout, key.code), std::string(key.name)) << "key " << key.code;
    }
    EXPECT_EQ(keys, 47);
}

TEST_F(DefaultKeymap, TranslatesKeysOnOtherLayouts)
{
    struct Case {
        KeymapNames names;
        platform::KeyCode key;
        const char* text;
    };
    // The key codes name positions, so one code gives different text on each layout: 12 is "q" on
    // a US keyboard and "a" on a French one. A dead key is expected to give its accent at once,
    // without waiting for a second key, which is why key 24 gives the same text on German with and
    // without dead keys.
    const std::vector<Case> cases = {
        {{"fr", nullptr}, 0, "q"},        // the US "a" position
        {{"fr", nullptr}, 12, "a"},       // the US "q" position
        {{"fr", nullptr}, 19, "é"},       // the US "2" position
        {{"fr", nullptr}, 33, "^"},       // dead_circumflex, typed at once
        {{"de", nullptr}, 16, "z"},       // the US "y" position
        {{"de", nullptr}, 24, "´"},       // dead_acute
        {{"de", nullptr}, 50, "^"},       // dead_circumflex
        {{"de", "nodeadkeys"}, 24, "´"},  // a plain acute
        {{"ru", nullptr}, 0, "ф"},
        {{"ru", nullptr}, 9, "м"},
        {{"us", nullptr}, 36, "\r"},      // control characters come out unchanged
        {{"us", nullptr}, 10, "<"},       // the ISO key of a pc105 keyboard
        {{"us", "intl"}, 39, "´"},        // dead_acute
        {{"us", "intl"}, 50, "`"},        // dead_grave
        {{"us", "intl"}, 42, "\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translateOn(c.names, c.key), c.text)
            << c.names.layout << (c.names.variant ? c.names.variant : "") << " key " << c.key;
}

// Calls the platform function directly because it reports a status beside the text. A key that
// types nothing must count as a success with empty text, not as an error.
TEST_F(DefaultKeymap, KeysThatTypeNothingGiveEmptyText)
{
    useKeymap({"us", nullptr});
    platform::KeyboardLayoutRef layout = platform::copyCurrentKeyboardLayout();
    ASSERT_TRUE(layout);
    // Shift types nothing; 52 names no key of a PC keyboard.
    for (platform::KeyCode key : {platform::KeyCode{56}, platform::KeyCode{52}}) {
        platform::KeyTranslation translation = platform::translateKeyCode(*layout, key, platform::keyboardType());
        EXPECT_EQ(translation.status, 0) << key;
        EXPECT_EQ(translation.text, u"") << key;
    }
}

TEST_F(DefaultKeymap, UnknownLayoutGivesNoLayout)
{
    useKeymap({"no-such-layout", nullptr});
    EXPECT_FALSE(platform::copyCurrentKeyboardLayout());
}

TEST_F(DefaultKeymap, NamesTheInputSource)
{
    struct Case {
        KeymapNames names;
        const char* id;
    };
    // The variant follows in parentheses when there is one. Of "ru,us" only the first layout is
    // named, and its part of the variant list "," is empty, so no parentheses appear.
    for (const Case& c : {Case{{"fr", nullptr}, "xkb:fr"}, Case{{"de", "nodeadkeys"}, "xkb:de(nodeadkeys)"},
                          Case{{"ru,us", ","}, "xkb:ru"}}) {
        useKeymap(c.names);
        EXPECT_EQ(platform::currentInputSourceId(), c.id);
    }
    // Clears the variables in the middle of the test to see the name given when no layout is
    // chosen at all.
    SetUp();
    EXPECT_EQ(platform::currentInputSourceId(), "xkb:us");
}

// Passes the layout in the child's environment, so this process's own variables stay as they are
// and the fixture is not needed. The empty variant replaces one that the child would otherwise
// inherit.
korvane_test::ChildResult keyPositions(const char* layout, std::vector<std::string> requests)
{
    requests.insert(requests.begin(), "--key-positions");
    return korvane_test::runHelper(requests, {{"XKB_DEFAULT_LAYOUT", layout}, {"XKB_DEFAULT_VARIANT", ""}});
}

TEST(KeyPositionsCommand, AnswersOnRealKeymaps)
{
    struct Case {
        const char* layout;
        std::vector<std::string> requests;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"us", {"a", "A", "/"}, "a a\na a\n/ /\n"},
        {"fr", {"a", "q", "é", "e\u0301", "m"}, "a q\nq a\né 2\ne\u0301 2\nm ;\n"},
        {"de", {"z", "y", "ß", "ü"}, "z y\ny z\nß -\nü [\n"},
        {"ru", {"ф", "Я", "a"}, "ф a\nя z\n"},
    };
    for (const Case& c : cases) {
        korvane_test::ChildResult result = keyPositions(c.layout, c.requests);
        EXPECT_EQ(result.status, 0) << c.layout;
        EXPECT_EQ(result.out, c.out) << c.layout;
        EXPECT_EQ(result.err, "") << c.layout;
    }
}

TEST(KeyPositionsCommand, TakesTheDefaultKeymapWhenTheDisplayCannotBeReached)
{
    // French makes the fallback visible: "a q" can only come from the variables, as a US keymap
    // would answer "a a".
    korvane_test::ChildResult result = korvane_test::runHelper(
        {"--key-positions", "a"}, {{"DISPLAY", ":9999"}, {"XKB_DEFAULT_LAYOUT", "fr"}, {"XKB_DEFAULT_VARIANT", ""}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "a q\n");
}

TEST(KeyPositionsCommand, FailsSilentlyWithoutALayout)
{
    korvane_test::ChildResult result = keyPositions("no-such-layout", {"a"});
    // Status 1 shows that the helper ran and exited by itself; a failed start or a signal would
    // leave -1.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

} // namespace
