/*
 * Runs the --key-positions command against a simulated keyboard layout and checks which key it
 * names for a requested character. The fixture installs a US layout, a test then rewrites single
 * entries of world().translations, and run() is judged by its exit status and by the timeline. An
 * output line holds the lower-cased request followed by the key's name; a request that no key
 * answers leaves no line and the status stays 0.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr sim::KeyCode KEY_A = 0, KEY_Z = 6, KEY_B = 11, KEY_Q = 12, KEY_E = 14, KEY_2 = 19, KEY_SEMICOLON = 41;

struct KeyPositions : SimTest {
    void SetUp() override
    {
        SimTest::SetUp();
        sim::useUsLayout();
    }
    static void keyTypes(sim::KeyCode key, std::u16string text) { world().translations[key] = {0, std::move(text)}; }
    static void keyTypesNothing(sim::KeyCode key) { world().translations.erase(key); }
};

TEST_F(KeyPositions, AnswerEachRequestInOrderFromOneFetchOfTheLayout)
{
    EXPECT_EQ(run({"--key-positions", "a", "A", "/", "a", "7"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out a a", "0 out a a", "0 out / /", "0 out a a", "0 out 7 7"}));
    // Five requests share one copy of the layout, and the copy is released again before run()
    // returns.
    EXPECT_EQ(world().layoutsCopied, 1);
    EXPECT_EQ(world().layoutsAlive, 0);
}

TEST_F(KeyPositions, NameTheUsKeyThatTypesTheCharacterOnThisLayout)
{
    // AZERTY: the keys the table calls "q" and "a" swap.
    keyTypes(KEY_Q, u"a");
    keyTypes(KEY_A, u"q");
    EXPECT_EQ(run({"--key-positions", "a", "Q", "x"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out a q", "0 out q a", "0 out x x"}));
}

TEST_F(KeyPositions, PreferTheKeyNamedAfterTheCharacterWhenItTypesIt)
{
    // Two keys now type "z", so a plain first match in table order would print "z a".
    keyTypes(KEY_A, u"z"); // "a" comes before "z" in the table
    EXPECT_EQ(run({"--key-positions", "z"}), 0);
    EXPECT_EQ(timeline(), Lines{"0 out z z"});
}

TEST_F(KeyPositions, CompareLowerCasedOutputAndRequest)
{
    keyTypes(KEY_B, u"B");
    keyTypes(KEY_E, u"\u00C9"); // É
    EXPECT_EQ(run({"--key-positions", "b", "B", "\u00E9", "\u00C9"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out b b", "0 out b b", "0 out \u00E9 e", "0 out \u00E9 e"}));
}

TEST_F(KeyPositions, MatchWholeOutputsOnly)
{
    // "AB" is lower-cased and equals the whole output "ab". "abc" is longer and gets no line, and
    // "a" is answered by its own key, not by the start of "ab".
    keyTypes(KEY_E, u"ab");
    EXPECT_EQ(run({"--key-positions", "AB", "ab", "abc", "a"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out ab e", "0 out ab e", "0 out a a"}));
}

TEST_F(KeyPositions, TreatPrecomposedAndCombiningFormsAsEqual)
{
    keyTypes(KEY_2, u"\u00E9");  // é, precomposed (French layout)
    keyTypes(KEY_Q, u"o\u0308"); // ö, with a combining diaeresis
    // Both directions are covered: a combining request against a precomposed output, and the
    // reverse. The printed request keeps the form it came in, apart from lower-casing.
    EXPECT_EQ(run({"--key-positions", "e\u0301", "\u00F6", "\u00C9"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out e\u0301 2", "0 out \u00F6 q", "0 out \u00E9 2"}));
}

TEST_F(KeyPositions, NameTheKeyEvenWhenTheRequestIsOnlyCanonicallyItsCharacter)
{
    // U+037E GREEK QUESTION MARK is canonically the semicolon.
    ASSERT_EQ(world().translations[KEY_SEMICOLON].text, u";");
    EXPECT_EQ(run({"--key-positions", "\u037E"}), 0);
    EXPECT_EQ(timeline(), Lines{"0 out \u037E ;"});
}

TEST_F(KeyPositions, LeaveOutWhatNoSingleCharacterKeyTypesWithoutModifiers)
{
    keyTypesNothing(KEY_Z);
    // Shifted characters, nothing, named keys (space, tab, return, the ISO section key), a
    // key that types nothing, and the empty request.
    EXPECT_EQ(run({"--key-positions", "@", "z", " ", "\t", "\r", "\u00A7", "", "space"}), 0);
    EXPECT_EQ(timeline(), Lines{});
}

TEST_F(KeyPositions, KeepARequestWithALineBreakOnItsOwnLine)
{
    // The match is made with the line feed still in place; only the printed request has it turned
    // into a space.
    keyTypes(KEY_E, u"a\nb");
    EXPECT_EQ(run({"--key-positions", "A\nB"}), 0);
    EXPECT_EQ(timeline(), Lines{"0 out a b e"});
}

TEST_F(KeyPositions, AnswerNothingAtAllWithoutALayout)
{
    world().layoutAvailable = false;
    EXPECT_EQ(run({"--key-positions", "a", "b"}), 1);
    // Without a layout even an empty list fails, whereas the same call returns 0 when a layout is
    // available.
    EXPECT_EQ(run({"--key-positions"}), 1);
    EXPECT_EQ(timeline(), Lines{});
}

TEST_F(KeyPositions, AnswerAnEmptyListWithNothing)
{
    EXPECT_EQ(run({"--key-positions"}), 0);
    EXPECT_EQ(timeline(), Lines{});
}

} // namespace
