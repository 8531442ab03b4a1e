/*
 * Runs command lines in-process against the simulated world and compares the status and the
 * rendered timeline, then checks the number and text functions directly. The command-line tests go
 * through SimTest, whose SetUp resets the world, so a timeline holds just what the test's own run
 * wrote. The number, UTF-8 and line tests need no world: they are tables of an input and its exact
 * result, with nullopt for a number that is refused.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "text/numbers.h"
#include "text/output.h"
#include "text/utf8.h"
#include "fixture.h"

#include <regex>

namespace {

using Lines = std::vector<std::string>;

// The ending is a backslash and an n, two characters, because the timeline shows the newline of a
// standard-error write that way. A standard-output line is shown without one.
const std::string USAGE =
    "0 err usage: korvane-dictation-helper --paste|--copy|--type|--frontmost|--watch-release <accelerator>"
    "|--hotkeys <accelerator>...|--send-chord <accelerator|sleep:ms>...|--key-positions <character>..."
    "|--peer <client port> <server port>|--window-spaces <window number>\\n";

struct ArgumentCase {
    std::vector<std::string> arguments;
    std::string message; // the whole timeline: one standard-error write
};

// The arguments as a test name: the leading "--" dropped, any other character that a name
// cannot hold written as "_".
std::string caseName(const std::vector<std::string>& arguments)
{
    // GoogleTest needs names that are unique and not empty, so no arguments give "none" while a
    // single empty argument gives "empty".
    if (arguments.empty())
        return "none";
    std::string name;
    for (const std::string& argument : arguments) {
        // Arguments are joined by "_", and a replaced character adds its own: --peer 80 -1 becomes
        // peer_80__1. Since the leading "--" is dropped, --paste and paste would collide if both
        // were in the table.
        if (!name.empty())
            name += '_';
        if (argument.empty())
            name += "empty";
        // The cast keeps bytes above 0x7F from reaching isalnum as negative values, for which its
        // behaviour is undefined.
        for (char c : std::string_view(argument).substr(argument.starts_with("--") ? 2 : 0))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class ArgumentErrors : public SimTest, public ::testing::WithParamInterface<ArgumentCase> {};

// Comparing the whole timeline proves that the message is the single write, and the event count
// that the command stopped before creating any event.
TEST_P(ArgumentErrors, WriteTheirMessageAndExitOneWithNothingElseDone)
{
    EXPECT_EQ(run(GetParam().arguments), 1);
    EXPECT_EQ(timeline(), Lines{GetParam().message});
    EXPECT_EQ(world().eventsCreated, 0);
}

// The near misses matter most here: wrong case, a missing "--", a blank before or after a port, a
// port of 65536 or -1, and 9223372036854775808, one more than a signed 64-bit number holds.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgumentCase{{}, USAGE}, ArgumentCase{{""}, "0 err unknown command: \\n"},
        ArgumentCase{{"--Paste"}, "0 err unknown command: --Paste\\n"},
        ArgumentCase{{"--Version"}, "0 err unknown command: --Version\\n"},
        ArgumentCase{{"-h"}, "0 err unknown command: -h\\n"},
        ArgumentCase{{"--past"}, "0 err unknown command: --past\\n"},
        ArgumentCase{{"paste"}, "0 err unknown command: paste\\n"},
        ArgumentCase{{"--watch-release"}, "0 err --watch-release needs an accelerator\\n"},
        ArgumentCase{{"--hotkeys"}, "0 err --hotkeys needs at least one accelerator\\n"},
        ArgumentCase{{"--send-chord"}, "0 err --send-chord needs at least one accelerator\\n"},
        ArgumentCase{{"--peer"}, "0 err --peer needs a client port and a server port\\n"},
        ArgumentCase{{"--peer", "80"}, "0 err --peer needs a client port and a server port\\n"},
        ArgumentCase{{"--peer", "65536", "80"}, "0 err --peer needs a client port and a server port\\n"},
        ArgumentCase{{"--peer", "80", "-1"}, "0 err --peer needs a client port and a server port\\n"},
        ArgumentCase{{"--peer", " 80", "443"}, "0 err --peer needs a client port and a server port\\n"},
        ArgumentCase{{"--peer", "80 ", "443"}, "0 err --peer needs a client port and a server port\\n"},
        ArgumentCase{{"--window-spaces"}, "0 err --window-spaces needs a window number\\n"},
        ArgumentCase{{"--window-spaces", "12ab"}, "0 err --window-spaces needs a window number\\n"},
        ArgumentCase{{"--window-spaces", "9223372036854775808"}, "0 err --window-spaces needs a window number\\n"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& testCase) { return caseName(testCase.param.arguments); });

TEST_F(SimTest, VersionAndHelpAnswerOnStandardOutputWithSuccess)
{
    // The first argument decides: the --paste after it adds nothing to the timeline.
    EXPECT_EQ(run({"--version", "--paste"}), 0);
    Lines lines = timeline();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("0 out korvane-dictation-helper [0-9]+\\.[0-9]+\\.[0-9]+")))
        << lines[0];

    // SetUp ran once for this test, so without this reset the version line would still be in the
    // timeline compared below.
    sim::reset();
    EXPECT_EQ(run({"--help"}), 0);
    const std::string usageLine = USAGE.substr(6, USAGE.size() - 6 - 2); // without "0 err " and "\\n"
    EXPECT_EQ(timeline(), Lines{"0 out " + usageLine});
    EXPECT_EQ(world().eventsCreated, 0);
}

// The sign is part of the grammar, but the value must still lie in 0 to 65535: -0 and -000 give 0,
// while -1 is refused. Digits other than ASCII ones, separators and trailing characters are
// refused too.
TEST(NumberGrammar, PortsAreUnsigned16BitWithOptionalSign)
{
    struct Case {
        std::string_view text;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"0", 0},       {"80", 80},         {"+80", 80},     {"0443", 443},       {"-0", 0},
        {"-000", 0},    {"65535", 65535},   {"65536", std::nullopt}, {"-1", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"+-1", std::nullopt},
        {"1_000", std::nullopt}, {"80\n", std::nullopt}, {"0x50", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {"\xD9\xA1", std::nullopt}, // Arabic-Indic one
    };
    for (const Case& c : cases)
        EXPECT_EQ(korvane::parsePort(c.text), c.port) << c.text;
}

TEST(NumberGrammar, WindowNumbersAreSigned64Bit)
{
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> number;
    };
    // The range reaches one further below zero than above it. 18446744073709551616 is 2 to the
    // power 64, which would wrap to 0 in 64-bit arithmetic without an overflow check.
    const Case cases[] = {
        {"-5", -5},
        {"+7", 7},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"1e3", std::nullopt},
        {"--5", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(korvane::parseWindowNumber(c.text), c.number) << c.text;
}

TEST(Utf8, ValidationRejectsEveryIllFormedKind)
{
    // One string holds sequences of one, two, three and four bytes.
    EXPECT_TRUE(korvane::isValidUtf8("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"));
    const char* bad[] = {"\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\x80", "a\xE2\x82"};
    for (const char* bytes : bad)
        EXPECT_FALSE(korvane::isValidUtf8(bytes)) << bytes;
    // This character needs a surrogate pair in UTF-16, so the round trip must join both halves
    // again; the lone half below becomes U+FFFD instead.
    EXPECT_EQ(korvane::utf16ToUtf8(korvane::utf8ToUtf16("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(korvane::utf16ToUtf8(std::u16string(1, u'\xD83D')), "\xEF\xBF\xBD");
}

// Bytes that could still begin a valid sequence are replaced together. E2 82 before "A" gives one
// replacement, but A0 cannot follow ED, so ED A0 80 gives three.
TEST(Utf8, RepairReplacesEachMaximalSubpartWithOneReplacementCharacter)
{
    const std::string R = "\xEF\xBF\xBD"; // U+FFFD
    struct Case {
        const char* name;
        std::string bytes;
        std::string repaired;
    };
    // Some literals are split, as in "\x82" "A", because a hex escape would otherwise take the
    // following letter as another digit.
    const Case cases[] = {
        {"well-formed stays", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"truncated three-byte sequence", "\xE2\x82" "A", R + "A"},
        {"truncated four-byte sequence at the end", "a\xF0\x9F\x98", "a" + R},
        {"stray continuation bytes, one each", "\x80\xBF", R + R},
        {"bytes that start nothing", "\xC0\xC1\xF5\xFF", R + R + R + R},
        {"overlong two-byte form", "\xC0\xAF", R + R},
        {"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"lead cut by another lead", "\xE2\xC3\xA9", R + "\xC3\xA9"},
        {"valid second byte of E0 and ED", "\xE0\xA0" "x\xED\x9F" "y", R + "x" + R + "y"},
        {"four-byte start cut after three", "\xF1\x80\x80" "z", R + "z"},
        // The example the Unicode standard gives for its practice.
        {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
    };
    // The name identifies a failing case, as the bytes themselves may not be printable.
    for (const Case& c : cases)
        EXPECT_EQ(korvane::repairUtf8(c.bytes), c.repaired) << c.name;
}

TEST(TaggedLines, EveryLineBreakingCharacterBecomesABlank)
{
    // Each of these control characters gives one blank. The literal is split after \x1C so that
    // the f is not read as part of the escape.
    EXPECT_EQ(korvane::lineSafe("a\nb\rc\vd\fe\x1C" "f\x1Dg\x1Eh"), "a b c d e f g h");
    // A separator of several bytes also becomes a single blank: the two bytes C2 85 between x and
    // y leave just one.
    EXPECT_EQ(korvane::lineSafe("x\xC2\x85y\xE2\x80\xA8z\xE2\x80\xA9w"), "x y z w");
    // Near neighbours stay: tab, NEL's lead byte before another character, U+2027.
    EXPECT_EQ(korvane::lineSafe("a\tb \xC2\xA0 \xE2\x80\xA7"), "a\tb \xC2\xA0 \xE2\x80\xA7");
}

} // namespace
