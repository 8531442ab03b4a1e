/*
 * Runs the --watch-release and --hotkeys commands in a simulated world and compares the timeline
 * each leaves behind: printed lines and pauses, stamped with virtual microseconds. A test first
 * fills the world (modifier flags over time, hotkey presses, refusals), then runs the command, and
 * only then reads the timeline and the world's records, since those describe a finished run.
 * Release cases come from a table and show which of two modifier states, the keyboard's or the
 * session's, decides the moment of release. Hotkey cases show how an argument's position becomes
 * the identifier that its FAILED and PRESSED lines carry.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "hotkeys/global_hotkeys.h"

namespace {

using Lines = std::vector<std::string>;
using platform::kCGEventFlagMaskAlphaShift;
using platform::kCGEventFlagMaskAlternate;
using platform::kCGEventFlagMaskCommand;
using platform::kCGEventFlagMaskShift;

constexpr sim::CGEventFlags CMD = kCGEventFlagMaskCommand;
constexpr sim::CGEventFlags SHIFT = kCGEventFlagMaskShift;
constexpr sim::CGEventFlags OPTION = kCGEventFlagMaskAlternate;

// --watch-release

using FlagChanges = std::vector<std::pair<std::uint64_t, sim::CGEventFlags>>; // from this time on, these flags

// One row of the release table. The two session fields come last and have defaults, so rows that
// involve only the keyboard can leave them out; a new field without a default placed after them
// would break that. Times in the change lists are absolute virtual microseconds, not offsets from
// the previous change.
struct ReleaseCase {
    const char* name;
    std::string accelerator;
    sim::CGEventFlags heldAtStart; // on the keyboard
    FlagChanges changes;
    Lines expected;
    // The session's state, with the keys that processes post; none unless given.
    sim::CGEventFlags sessionAtStart = 0;
    FlagChanges sessionChanges = {};
};

// Joins the simulated world with a table row, so each ReleaseCase runs as a test of its own.
class ReleaseWatch : public SimTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseWatch, ReportsTheFirstReleaseOfAWatchedModifierAndExitsZero)
{
    // Both states must be in place before run(), because the choice between keyboard and session
    // depends on what is held at the start. The keyboard is watched if it holds the whole shortcut
    // then; otherwise the session is, if that one does.
    world().hidFlags = GetParam().heldAtStart;
    world().hidFlagsFrom = GetParam().changes;
    world().combinedFlags = GetParam().sessionAtStart;
    world().combinedFlagsFrom = GetParam().sessionChanges;
    // The status is 0 for every row, UNSUPPORTED included, so a caller has to read the printed
    // line to tell the outcomes apart.
    EXPECT_EQ(run({"--watch-release", GetParam().accelerator}), 0);
    EXPECT_EQ(timeline(), GetParam().expected);
}

// The flags are looked at every 20000 microseconds, so a release is reported at the first look on
// or after it. In OneOfTwoLetGo, Shift goes up at 50000; the look at 40000 still sees both keys
// and the one at 60000 reports it. The row's name becomes the test's name, which GoogleTest
// accepts only if it is unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseWatch,
    ::testing::Values(
        ReleaseCase{"NoModifierIsUnsupported", "Space", CMD, {}, {"0 out UNSUPPORTED"}},
        ReleaseCase{"OnlyAnUnknownKeyIsUnsupported", "Foo", CMD, {}, {"0 out UNSUPPORTED"}},
        ReleaseCase{"NotHeldAtStartReleasesAtOnce", "Cmd+Shift+Space", 0, {}, {"0 out READY", "0 out RELEASED"}},
        ReleaseCase{"OneOfTwoLetGo",
                    "Cmd+Shift+Space",
                    CMD | SHIFT,
                    {{50'000, CMD}},
                    {"0 out READY", "0 sleep 20000", "20000 sleep 20000", "40000 sleep 20000", "60000 out RELEASED"}},
        ReleaseCase{"ExtraModifiersDoNotMatter",
                    "Cmd+Space",
                    CMD | OPTION | kCGEventFlagMaskAlphaShift,
                    {{20'000, CMD}, {40'000, 0}},
                    {"0 out READY", "0 sleep 20000", "20000 sleep 20000", "40000 out RELEASED"}},
        ReleaseCase{"AnInvalidKeyIsIgnored",
                    "Cmd+NoSuchKey",
                    CMD,
                    {{20'000, 0}},
                    {"0 out READY", "0 sleep 20000", "20000 out RELEASED"}},
        // A Command up posted by another process (or a guardian letting go) while the user
        // still holds Command: no release until the user's own.
        ReleaseCase{"APostedReleaseIsNotTheUsers",
                    "Cmd+Space",
                    CMD,
                    {{40'000, 0}},
                    {"0 out READY", "0 sleep 20000", "20000 sleep 20000", "40000 out RELEASED"},
                    CMD,
                    {{20'000, 0}}},
        // Held through Screen Sharing, the Accessibility Keyboard or a remapper: the keyboard
        // never holds it, so the session's state is watched.
        ReleaseCase{"AShortcutHeldOnlyInTheSessionIsWatchedThere",
                    "Cmd+Space",
                    0,
                    {},
                    {"0 out READY", "0 sleep 20000", "20000 sleep 20000", "40000 out RELEASED"},
                    CMD,
                    {{40'000, 0}}},
        // Command on the keyboard, Shift from a remapper: the whole shortcut is the session's.
        ReleaseCase{"AShortcutHeldPartlyOnTheKeyboardIsWatchedInTheSession",
                    "Cmd+Shift+Space",
                    CMD,
                    {},
                    {"0 out READY", "0 sleep 20000", "20000 out RELEASED"},
                    CMD | SHIFT,
                    {{20'000, CMD}}},
        // A Command down posted meanwhile (a remote-desktop chord) does not hide the user's release.
        ReleaseCase{"APostedPressDoesNotHideTheRelease",
                    "Cmd+Space",
                    CMD,
                    {{20'000, 0}},
                    {"0 out READY", "0 sleep 20000", "20000 out RELEASED"},
                    CMD,
                    {{20'000, CMD}, {60'000, 0}}}),
    [](const ::testing::TestParamInfo<ReleaseCase>& testCase) { return std::string(testCase.param.name); });

// 900000000 microseconds cut into pauses of 20000 make 45000 pauses, and the READY line makes
// 45001 entries. The last pause starts at 899980000 and ends on the deadline itself, where the
// flags no longer count.
TEST_F(SimTest, ReleaseWatchGivesUpSilentlyAfterFifteenMinutesOfVirtualTime)
{
    world().hidFlags = CMD | SHIFT;
    // Let go exactly at the deadline: too late to be reported.
    world().hidFlagsFrom = {{900'000'000, 0}};
    EXPECT_EQ(run({"--watch-release", "Cmd+Shift+Space"}), 0);
    const Lines lines = timeline();
    // An assertion that ends the test, because the lines below index into the list and would read
    // past its end if it were too short.
    ASSERT_EQ(lines.size(), 1u + 45'000u);
    EXPECT_EQ(lines.front(), "0 out READY");
    EXPECT_EQ(lines[1], "0 sleep 20000");
    EXPECT_EQ(lines.back(), "899980000 sleep 20000");
    EXPECT_EQ(sim::renderTimeline(sim::EntryKind::out), Lines{"0 out READY"});
    EXPECT_EQ(world().nowUs, 900'000'000u);
}

// With a start at 5000000000 the limit falls at 5900000000. The release at 5899970000 lies between
// two looks and is seen at 5899980000, the last one before the limit. A limit counted from zero
// would have passed before the watch began.
TEST_F(SimTest, ReleaseWatchCountsItsLimitFromItsOwnStart)
{
    world().nowUs = 5'000'000'000; // the clock does not start at zero
    world().hidFlags = CMD;
    world().hidFlagsFrom = {{5'899'970'000, 0}};
    EXPECT_EQ(run({"--watch-release", "Cmd"}), 0);
    EXPECT_EQ(sim::renderTimeline(sim::EntryKind::out), (Lines{"5000000000 out READY", "5899980000 out RELEASED"}));
}

// --hotkeys

constexpr std::uint32_t OTHER_SIGNATURE = 0x41424344; // "ABCD"

// The four letters as ASCII bytes, first letter highest: 0x4B, 0x52, 0x56, 0x4E.
TEST(HotkeySignature, IsKrvnPackedBigEndian) { EXPECT_EQ(korvane::HOTKEY_SIGNATURE, 0x4B52564Eu); }

// The middle argument cannot be parsed, yet the third keeps identifier 2 and does not move up to
// 1. Callers match PRESSED lines to their own argument list by that number, so failures must leave
// gaps. Failures are printed before READY, which tells the reader that the list of failures is
// complete.
TEST_F(SimTest, HotkeysRegisterByPositionReportFailuresThenPresses)
{
    world().hotKeyPresses = {
        {0, {korvane::HOTKEY_SIGNATURE, 2}},
        {0, {korvane::HOTKEY_SIGNATURE, 0}},
        {0, {korvane::HOTKEY_SIGNATURE, 2}},
    };
    EXPECT_EQ(run({"--hotkeys", "Cmd+Shift+Space", "Foo+Bar", "Ctrl+F5"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out FAILED 1", "0 out READY", "0 out PRESSED 2", "0 out PRESSED 0", "0 out PRESSED 2"}));

    ASSERT_EQ(world().registrations.size(), 2u);
    const sim::Registration& first = world().registrations[0];
    EXPECT_EQ(first.key, 49);
    // Carbon's modifier bits differ from the event flags used above: Command 0x100 plus Shift
    // 0x200 gives 0x300, and Control is 0x1000.
    EXPECT_EQ(first.carbonModifiers, 0x300u);
    EXPECT_EQ(first.id.signature, korvane::HOTKEY_SIGNATURE);
    EXPECT_EQ(first.id.id, 0u);
    const sim::Registration& third = world().registrations[1];
    EXPECT_EQ(third.key, 96);
    EXPECT_EQ(third.carbonModifiers, 0x1000u);
    EXPECT_EQ(third.id.signature, korvane::HOTKEY_SIGNATURE);
    EXPECT_EQ(third.id.id, 2u);

    EXPECT_TRUE(world().inputWatcherStarted);
    EXPECT_TRUE(world().activationPolicyProhibited);
    EXPECT_TRUE(world().eventLoopRan);
}

TEST_F(SimTest, HotkeysRefusedByThePlatformFailButTheRestGoOn)
{
    // Refusals are looked up by key code and Carbon modifiers together, so this one hits Cmd+Space
    // and leaves a bare F13 alone. The refused attempt is still recorded as a registration, which
    // is why F13 is found at index 1 below.
    world().refusedHotKeys[{49, 0x100}] = -9878; // already taken
    world().hotKeyPresses = {{0, {korvane::HOTKEY_SIGNATURE, 1}}};
    EXPECT_EQ(run({"--hotkeys", "Cmd+Space", "F13", "Cmd+Shift"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out FAILED 0", "0 out FAILED 2", "0 out READY", "0 out PRESSED 1"}));
    ASSERT_EQ(world().registrations.size(), 2u);
    EXPECT_EQ(world().registrations[1].key, 105); // F13, a bare key
    EXPECT_EQ(world().registrations[1].carbonModifiers, 0u);
    EXPECT_EQ(world().registrations[1].id.id, 1u);
}

// The handler is installed before anything is registered. When that fails, the command ends with
// no READY line, no registration and no event loop, so the waiting press goes unreported.
TEST_F(SimTest, HotkeysWithoutAHandlerDoNothingAndExitOne)
{
    world().handlerInstallStatus = -50;
    world().hotKeyPresses = {{0, {korvane::HOTKEY_SIGNATURE, 0}}};
    EXPECT_EQ(run({"--hotkeys", "Cmd+Shift+Space"}), 1);
    EXPECT_EQ(timeline(), Lines{});
    EXPECT_TRUE(world().registrations.empty());
    EXPECT_FALSE(world().inputWatcherStarted);
    EXPECT_FALSE(world().eventLoopRan);
}

// Four presses arrive and one is reported. The first two others carry identifier 0, which is a
// registered position, so only the read status and the signature can tell them from a real press.
TEST_F(SimTest, HotkeyEventsThatAreUnreadableOrNotOursAreIgnored)
{
    world().hotKeyPresses = {
        {-9870, {korvane::HOTKEY_SIGNATURE, 0}}, // the identifier could not be read
        {0, {OTHER_SIGNATURE, 0}},
        {0, {0, 0}},
        {0, {korvane::HOTKEY_SIGNATURE, 0}},
    };
    EXPECT_EQ(run({"--hotkeys", "Cmd+K"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out READY", "0 out PRESSED 0"}));
}

// Cmd+Shift names no key and fails, yet the status stays 0: a failed registration is reported by
// its line, not by the exit status.
TEST_F(SimTest, HotkeysWaitForTheEndOfInputEvenWhenNothingRegistered)
{
    world().standardInput = "";
    EXPECT_EQ(run({"--hotkeys", "Cmd+Shift"}), 0);
    EXPECT_EQ(timeline(), (Lines{"0 out FAILED 0", "0 out READY"}));
    EXPECT_TRUE(world().registrations.empty());
    EXPECT_TRUE(world().inputWatcherStarted);
    EXPECT_TRUE(world().eventLoopRan);
}

} // namespace
