// Paste, copy, typing and chord sequences, run through the dispatcher and compared as whole
// timelines: every line, event and pause at its virtual time.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "input/chords.h"
#include "state_line.h"

namespace {

using Lines = std::vector<std::string>;
using platform::RunningApplication;

// The sample applications differ in what decides between plain and spaced chords, the identifier.
// An application that has only a name, like Notes here, gets plain chords.
const RunningApplication TEXT_EDIT{77, "com.apple.TextEdit", "TextEdit", std::nullopt};
const RunningApplication REMOTE_CLIENT{501, "com.microsoft.rdc.macos", "Microsoft Remote Desktop", std::nullopt};
// Differs from the remote client above only in the capital M. The comparison respects letter case,
// so this one is treated as an ordinary application.
const RunningApplication REMOTE_CLIENT_OTHER_CASE{502, "com.Microsoft.rdc.macos", "Remote", std::nullopt};
const RunningApplication NO_BUNDLE{60, std::nullopt, "Notes", std::nullopt};
// On X the class part of WM_CLASS stands for the bundle identifier.
const RunningApplication LINUX_REMOTE_CLIENT{503, "xfreerdp", "xfreerdp", std::nullopt};

// Expected STATE fields for the common cases; members not named here keep the values of a fresh
// world.
const StateFields AT_TEXT_EDIT{.front = "com.apple.TextEdit[77]"};
const StateFields AT_REMOTE{.front = "com.microsoft.rdc.macos[501]"};
const StateFields UNTRUSTED{.trusted = "0"};

// One run of a command in a prepared world, and everything it must have done.
struct CommandRun {
    // Cases fill these members by position, so their order matters, and the defaults let a case
    // stop after the timeline. The status is 0 for success, 1 for a failure and 2 when the system
    // does not let the process post events.
    std::string name;
    std::vector<std::string> arguments;
    std::optional<RunningApplication> front;
    std::int32_t status = 0;
    Lines timeline;
    bool trusted = true;
    // Counts event creations from 1 within the run, so {3} lets two events be made and refuses the
    // third.
    std::set<int> failingEventCreations = {};
    std::string standardInput = {};
    platform::CGEventFlags held = 0; // modifiers held in the session while the command runs
};

// Runs each case in a fresh world; no event may outlive the command, whatever its path.
void expectRuns(const std::vector<CommandRun>& runs)
{
    // The loop variable has the same name as the fixture's function, which is why the call below
    // is qualified.
    for (const CommandRun& run : runs) {
        SCOPED_TRACE(run.name);
        sim::reset();
        // Taken after the reset, so the settings below go into the world that the command will
        // see.
        sim::World& world = sim::world();
        world.frontmost = run.front;
        world.trusted = run.trusted;
        world.failingEventCreations = run.failingEventCreations;
        world.standardInput = run.standardInput;
        // Goes into the session's state, not the keyboard's. The held field of the STATE line
        // reads the keyboard, so it keeps its placeholder in these runs.
        world.combinedFlags = run.held;
        EXPECT_EQ(SimTest::run(run.arguments), run.status);
        EXPECT_EQ(sim::renderTimeline(), run.timeline);
        // Failing runs count as well: events made before a later creation failed must be released
        // although they were not posted.
        EXPECT_EQ(world.eventsAlive, 0);
    }
}

using PasteAndCopy = SimTest;

TEST_F(PasteAndCopy, PressCommandWithTheKeyPlainOrSpacedForARemoteClient)
{
    // The part that each plain paste shares: V down, 8000 microseconds, V up, then 20000 for the
    // application to take it in. Command has no key event here; it travels only as the flag
    // 0x100000 on both events.
    const Lines plainPaste{
        "0 post 9 down flags=0x100000", "0 sleep 8000", "8000 post 9 up flags=0x100000", "8000 sleep 20000",
    };
    // The STATE line follows at 28000, the sum of the two pauses, and differs only in the
    // frontmost application.
    auto plainPasteAt = [&](const StateFields& state) {
        Lines lines = plainPaste;
        lines.push_back(stateLine(28000, state));
        return lines;
    };
    // A remote client gets Command as a key of its own, with 40000 microseconds between events. A
    // paste waits 150000 first, so its four events end at 270000 and the STATE line comes at
    // 290000; a copy has no such wait and gets there at 140000. The Command key-up already carries
    // no flag. Without trust the command stops before the REMOTE line and returns 2.
    expectRuns({
        {"paste into an ordinary application", {"--paste"}, TEXT_EDIT, 0, plainPasteAt(AT_TEXT_EDIT)},
        {"arguments after the command are ignored", {"--paste", "x", "y"}, TEXT_EDIT, 0, plainPasteAt(AT_TEXT_EDIT)},
        {"copy into an ordinary application",
         {"--copy"},
         TEXT_EDIT,
         0,
         {"0 post 8 down flags=0x100000", "0 sleep 8000", "8000 post 8 up flags=0x100000", "8000 sleep 20000",
          stateLine(28000, AT_TEXT_EDIT)}},
        {"no frontmost application", {"--paste"}, std::nullopt, 0, plainPasteAt({})},
        {"frontmost application without bundle identifier", {"--paste"}, NO_BUNDLE, 0,
         plainPasteAt({.front = "Notes[60]"})},
        {"remote client named in another letter case", {"--paste"}, REMOTE_CLIENT_OTHER_CASE, 0,
         plainPasteAt({.front = "com.Microsoft.rdc.macos[502]"})},
        {"paste into a remote client waits for the clipboard",
         {"--paste"},
         REMOTE_CLIENT,
         0,
         {"0 out REMOTE com.microsoft.rdc.macos", "0 sleep 150000", "150000 post 55 down flags=0x100000",
          "150000 sleep 40000", "190000 post 9 down flags=0x100000", "190000 sleep 40000",
          "230000 post 9 up flags=0x100000", "230000 sleep 40000", "270000 post 55 up flags=0x0",
          "270000 sleep 20000", stateLine(290000, AT_REMOTE)}},
        {"copy from a remote client does not wait",
         {"--copy"},
         REMOTE_CLIENT,
         0,
         {"0 out REMOTE com.microsoft.rdc.macos", "0 post 55 down flags=0x100000", "0 sleep 40000",
          "40000 post 8 down flags=0x100000", "40000 sleep 40000", "80000 post 8 up flags=0x100000",
          "80000 sleep 40000", "120000 post 55 up flags=0x0", "120000 sleep 20000", stateLine(140000, AT_REMOTE)}},
        {"copy from a Linux remote client is spaced too",
         {"--copy"},
         LINUX_REMOTE_CLIENT,
         0,
         {"0 out REMOTE xfreerdp", "0 post 55 down flags=0x100000", "0 sleep 40000", "40000 post 8 down flags=0x100000",
          "40000 sleep 40000", "80000 post 8 up flags=0x100000", "80000 sleep 40000", "120000 post 55 up flags=0x0",
          "120000 sleep 20000", stateLine(140000, {.front = "xfreerdp[503]"})}},
        {"untrusted paste into a remote client: no REMOTE line, nothing posted",
         {"--paste"},
         REMOTE_CLIENT,
         2,
         {stateLine(0, {.front = "com.microsoft.rdc.macos[501]", .trusted = "0"})},
         false},
        {"untrusted copy", {"--copy"}, std::nullopt, 2, {stateLine(0, UNTRUSTED)}, false},
    });
}

// All events of a chord are made before the first is posted. Otherwise a failure halfway would
// leave a key pressed with no release to follow.
TEST_F(PasteAndCopy, AnEventThatCannotBeCreatedPostsNothingOfTheChord)
{
    // A plain chord makes two events, so {1} and {2} cover it whole. A spaced one makes four in
    // posting order: Command down, key down, key up, Command up; {3} is therefore the key-up. The
    // spaced runs keep their closing pause of 20000 even though nothing went out, while the plain
    // ones go straight to the STATE line.
    std::vector<CommandRun> runs{
        {"plain key-down", {"--paste"}, TEXT_EDIT, 1, {stateLine(0, AT_TEXT_EDIT)}, true, {1}},
        {"plain key-up", {"--copy"}, TEXT_EDIT, 1, {stateLine(0, AT_TEXT_EDIT)}, true, {2}},
        {"spaced copy, key-up", {"--copy"}, REMOTE_CLIENT, 1,
         {"0 out REMOTE com.microsoft.rdc.macos", "0 sleep 20000", stateLine(20000, AT_REMOTE)}, true, {3}},
    };
    // The settle pauses have already happened when a spaced paste fails; the STATE line still follows.
    for (int failing = 1; failing <= 4; ++failing)
        runs.push_back({"spaced paste, creation " + std::to_string(failing),
                        {"--paste"},
                        REMOTE_CLIENT,
                        1,
                        {"0 out REMOTE com.microsoft.rdc.macos", "0 sleep 150000", "150000 sleep 20000",
                         stateLine(170000, AT_REMOTE)},
                        true,
                        {failing}});
    expectRuns(runs);
}

using SpacedChords = SimTest;

// The ten events of a chord with every modifier, each modifier a key of its own.
const Lines ALL_MODIFIERS_K{
    "0 post 55 down flags=0x100000",      "0 sleep 40000",
    "40000 post 59 down flags=0x140000",  "40000 sleep 40000",
    "80000 post 58 down flags=0x1C0000",  "80000 sleep 40000",
    "120000 post 56 down flags=0x1E0000", "120000 sleep 40000",
    "160000 post 40 down flags=0x1E0000", "160000 sleep 40000",
    "200000 post 40 up flags=0x1E0000",   "200000 sleep 40000",
    "240000 post 56 up flags=0x1C0000",   "240000 sleep 40000",
    "280000 post 58 up flags=0x140000",   "280000 sleep 40000",
    "320000 post 59 up flags=0x100000",   "320000 sleep 40000",
    "360000 post 55 up flags=0x0",
};

// Each key-down carries its own bit along with those already pressed: 0x100000, then 0x140000,
// 0x1C0000 and 0x1E0000. Each modifier's key-up has already dropped its bit, so the flags return
// by the same steps and end at 0x0.
TEST_F(SpacedChords, PressModifiersInCommandControlOptionShiftOrderAndReleaseThemInReverse)
{
    world().frontmost = REMOTE_CLIENT;
    // The accelerator names the modifiers in another order than they are pressed.
    EXPECT_EQ(run({"--send-chord", "Shift+Alt+K+Ctrl+Cmd"}), 0);
    // Ten events have nine gaps of 40000 between them, which puts the last at 360000. The pause
    // after a chord of a sequence is 30000, and the STATE line follows at 390000.
    Lines expected{"0 out REMOTE com.microsoft.rdc.macos"};
    expected.insert(expected.end(), ALL_MODIFIERS_K.begin(), ALL_MODIFIERS_K.end());
    expected.push_back("360000 sleep 30000");
    expected.push_back(stateLine(390000, AT_REMOTE));
    EXPECT_EQ(timeline(), expected);
}

// The gap is the caller's third argument, and it falls only between events. No pause follows the
// last one, so a caller that needs one must add it.
TEST_F(SpacedChords, WithoutModifierKeysPostTheKeyAloneWithOneGap)
{
    // Caps Lock and Fn have no key of their own in a spaced chord, and their bits are not carried.
    EXPECT_EQ(korvane::postSpacedChord(40, platform::kCGEventFlagMaskAlphaShift | platform::kCGEventFlagMaskSecondaryFn,
                                       1234),
              0);
    EXPECT_EQ(timeline(), (Lines{"0 post 40 down flags=0x0", "0 sleep 1234", "1234 post 40 up flags=0x0"}));
}

// Unlike the spaced form, a plain chord has no modifier keys to press, so the flags are all that
// carries them: 0x10000 for Caps Lock and 0x20000 for Shift make 0x30000. Here the closing pause
// of 30000 belongs to the call itself.
TEST_F(SpacedChords, PlainChordsCarryTheWholeFlagMask)
{
    EXPECT_EQ(korvane::postChord(40, platform::kCGEventFlagMaskAlphaShift | platform::kCGEventFlagMaskShift, false), 0);
    EXPECT_EQ(timeline(), (Lines{"0 post 40 down flags=0x30000", "0 sleep 8000", "8000 post 40 up flags=0x30000",
                                 "8000 sleep 30000"}));
}

// The accelerator has four modifiers and one key, which makes five presses and five releases.
// Whichever creation fails, not even the first key-down goes out, and the STATE line comes at time
// 0 with no pause before it.
TEST_F(SpacedChords, ACreationFailureAtAnyOfTheTenEventsPostsNone)
{
    std::vector<CommandRun> runs;
    for (int failing = 1; failing <= 10; ++failing)
        runs.push_back({"creation " + std::to_string(failing),
                        {"--send-chord", "Cmd+Ctrl+Alt+Shift+K"},
                        REMOTE_CLIENT,
                        1,
                        {"0 out REMOTE com.microsoft.rdc.macos", stateLine(0, AT_REMOTE)},
                        true,
                        {failing}});
    expectRuns(runs);
}

using Typing = SimTest;

// One chunk as its two events and the pause after them.
Lines chunk(std::uint64_t atUs, const std::string& text)
{
    // Both events of a chunk go out at the same moment, and the next chunk starts 2000 later. The
    // text has to be given as the timeline prints it, with control characters escaped.
    std::string at = std::to_string(atUs);
    return {at + " post 0 down flags=0x0 text=" + text, at + " post 0 up flags=0x0 text=" + text, at + " sleep 2000"};
}

// Strings expected parts together in order. A single line is passed as a list of one, which is how
// the STATE line is added after the chunks.
Lines joined(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::string GRIN = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 code units

// The limit counts UTF-16 code units, not bytes or characters. A surrogate pair or a CR LF pair
// that would be cut in two moves on whole, so a chunk can be one unit short.
TEST_F(Typing, CutsTheTextIntoChunksOfSixteenUnitsWithoutPartingASurrogatePair)
{
    const std::string sixteen = "abcdefghijklmnop";
    // Fifteen letters and the two-unit emoji make 17 units: a cut at 16 would fall inside the
    // pair, so the first chunk has 15 and the second holds the emoji. With fourteen letters the
    // pair ends exactly at 16 and stays. Line breaks do not end a chunk. Input that is not UTF-8
    // is dropped whole, the good letters included, and the status is still 0.
    expectRuns({
        {"16 units: one pair", {"--type"}, std::nullopt, 0, joined({chunk(0, sixteen), {stateLine(2000)}}), true, {},
         sixteen},
        {"17 units: 16 and 1", {"--type"}, std::nullopt, 0,
         joined({chunk(0, sixteen), chunk(2000, "q"), {stateLine(4000)}}), true, {}, sixteen + "q"},
        {"32 units: two of 16", {"--type"}, std::nullopt, 0,
         joined({chunk(0, sixteen), chunk(2000, sixteen), {stateLine(4000)}}), true, {}, sixteen + sixteen},
        {"a pair that would straddle the cut moves whole into the next chunk", {"--type"}, std::nullopt, 0,
         joined({chunk(0, "abcdefghijklmno"), chunk(2000, GRIN), {stateLine(4000)}}), true, {},
         "abcdefghijklmno" + GRIN},
        {"a pair that ends exactly at the cut stays", {"--type"}, std::nullopt, 0,
         joined({chunk(0, "abcdefghijklmn" + GRIN), chunk(2000, "x"), {stateLine(4000)}}), true, {},
         "abcdefghijklmn" + GRIN + "x"},
        {"a CR LF pair that would straddle the cut moves whole into the next chunk", {"--type"}, std::nullopt, 0,
         joined({chunk(0, "abcdefghijklmno"), chunk(2000, "\\x0D\\nx"), {stateLine(4000)}}), true, {},
         "abcdefghijklmno\r\nx"},
        {"a CR LF pair that ends exactly at the cut stays", {"--type"}, std::nullopt, 0,
         joined({chunk(0, "abcdefghijklmn\\x0D\\n"), chunk(2000, "x"), {stateLine(4000)}}), true, {},
         "abcdefghijklmn\r\nx"},
        {"line breaks and tabs are characters, not keys", {"--type"}, std::nullopt, 0,
         joined({chunk(0, "a\\nb\\tc\\x0D"), {stateLine(2000)}}), true, {}, "a\nb\tc\r"},
        {"empty input", {"--type"}, std::nullopt, 0, {stateLine(0)}},
        {"input that is not UTF-8 types nothing", {"--type"}, std::nullopt, 0, {stateLine(0)}, true, {},
         "ab\xFF" "cd"},
        {"untrusted", {"--type"}, std::nullopt, 2, {stateLine(0, UNTRUSTED)}, false, {}, "hello"},
    });
}

// Input is read to its end once before permission decides the outcome, so a caller writing to the
// pipe is not cut off when nothing will be typed.
TEST_F(Typing, UntrustedRunsStillReadTheirInput)
{
    world().trusted = false;
    world().standardInput = "hello";
    EXPECT_EQ(run({"--type"}), 2);
    EXPECT_EQ(world().standardInputReads, 1);
    EXPECT_EQ(world().eventsCreated, 0);
}

// A window system that cannot be reached at all reads as no permission; it is a failure.
TEST_F(Typing, AnUnreachableWindowSystemIsAFailureNotAMissingPermission)
{
    // Only the first command spells out its type; the braces after it take the same one. The four
    // commands must agree on the status, whatever they would have posted.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--paste"}, {"--copy"}, {"--type"}, {"--send-chord", "cmd+v"}}) {
        SCOPED_TRACE(arguments.front());
        sim::reset();
        world().trusted = false;
        // The keyboard is lost from time 0 on. This is what turns the status from 2 into 1,
        // although the STATE line still shows trusted as 0.
        world().keyboardLostFromUs = 0;
        world().standardInput = "hello";
        EXPECT_EQ(run(arguments), 1);
        EXPECT_EQ(world().eventsCreated, 0);
        EXPECT_EQ(sim::renderTimeline(), (Lines{stateLine(0, UNTRUSTED)}));
    }
}

// Under an input method the events' key codes would be translated, whatever text they carry:
// nothing is typed, so that the caller pastes instead.
TEST_F(Typing, TypesNothingWhileAnInputMethodIsSelected)
{
    const std::string kotoeri = "com.apple.inputmethod.Kotoeri.RomajiTyping.Japanese";
    // The identifier only supplies the name for the message and the STATE line; the flag on the
    // next line is what makes typing refuse.
    world().inputSourceId = kotoeri;
    world().inputMethodSelected = true;
    world().standardInput = "konnichiwa";
    // Status 1 here, not 2: permission is there, but typing is not possible at the moment.
    EXPECT_EQ(run({"--type"}), 1);
    EXPECT_EQ(world().eventsCreated, 0);
    EXPECT_EQ(timeline(), (Lines{"0 err --type: the input method " + kotoeri +
                                     " is selected and would translate the typed keys; nothing was typed\\n",
                                 stateLine(0, {.input = kotoeri})}));

    // The second half uses a new world with the same flag and no text. The refusal comes only when
    // there is something to type, so this run succeeds and prints no message.
    sim::reset();
    world().inputMethodSelected = true;
    EXPECT_EQ(run({"--type"}), 0) << "an empty text has nothing to refuse";
    EXPECT_EQ(timeline(), (Lines{stateLine(0)}));
}

// Trusted, but the system drops what the process posts: no command reports success.
TEST_F(Typing, ASystemThatRefusesThePostsIsNoSuccess)
{
    // The fresh world is trusted, so only post access is missing. The status is 2, as without
    // trust, but a message on the error stream tells the two apart.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--paste"}, {"--copy"}, {"--type"}, {"--send-chord", "cmd+v"}}) {
        SCOPED_TRACE(arguments.front());
        sim::reset();
        // Must be set before the run, because the refusal is noticed before any event is made; the
        // creation count below stays at 0.
        world().postAccess = false;
        world().standardInput = "hello";
        EXPECT_EQ(run(arguments), 2);
        EXPECT_EQ(world().eventsCreated, 0);
        EXPECT_EQ(sim::renderTimeline(),
                  (Lines{"0 err the system refuses the helper's events although it is trusted for accessibility; "
                         "nothing was posted\\n",
                         stateLine(0, {.postAccess = "0"})}));
    }
}

// Typing cannot be taken back, so chunks already posted stay and the run ends with status 1 at the
// first one that fails.
TEST_F(Typing, StopsAtTheChunkWhoseEventCannotBeCreated)
{
    // Each chunk makes two events, so creations 3 and 4 belong to the second chunk. When 4 fails,
    // the key-down made just before it is not posted either, and both cases end with the same
    // timeline.
    const std::string text = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"; // 16 + 16 + 8
    // The pause after the first chunk has passed when the second fails, which puts the STATE line
    // at 2000.
    const Lines firstOnly = joined({chunk(0, "abcdefghijklmnop"), {stateLine(2000)}});
    expectRuns({
        {"second key-down", {"--type"}, std::nullopt, 1, firstOnly, true, {3}, text},
        {"second key-up", {"--type"}, std::nullopt, 1, firstOnly, true, {4}, text},
        {"first key-down", {"--type"}, std::nullopt, 1, {stateLine(0)}, true, {1}, text},
    });
}

using HeldModifiers = SimTest;

// A new event carries the modifiers held in the session when it is made. Whatever is held, every
// event goes out with its own flags only: none for typed text, Command for paste and copy.
TEST_F(HeldModifiers, NoEventCarriesAModifierThatIsMerelyHeld)
{
    constexpr platform::CGEventFlags CMD = platform::kCGEventFlagMaskCommand;
    constexpr platform::CGEventFlags CTRL = platform::kCGEventFlagMaskControl;
    constexpr platform::CGEventFlags SHIFT = platform::kCGEventFlagMaskShift;
    constexpr platform::CGEventFlags OPTION = platform::kCGEventFlagMaskAlternate;
    const std::string sixteen = "abcdefghijklmnop";
    // The expected timelines are the same as with nothing held. If the flags were left as the new
    // event got them, the bare letter a would arrive as Command+A and typed text could set off
    // shortcuts.
    expectRuns({
        {"typing with Command and Control held", {"--type"}, TEXT_EDIT, 0,
         joined({chunk(0, sixteen), chunk(2000, "q"), {stateLine(4000, AT_TEXT_EDIT)}}), true, {}, sixteen + "q",
         CMD | CTRL},
        {"paste with Shift held", {"--paste"}, TEXT_EDIT, 0,
         {"0 post 9 down flags=0x100000", "0 sleep 8000", "8000 post 9 up flags=0x100000", "8000 sleep 20000",
          stateLine(28000, AT_TEXT_EDIT)},
         true, {}, {}, SHIFT},
        {"copy from a remote client with Option held", {"--copy"}, REMOTE_CLIENT, 0,
         {"0 out REMOTE com.microsoft.rdc.macos", "0 post 55 down flags=0x100000", "0 sleep 40000",
          "40000 post 8 down flags=0x100000", "40000 sleep 40000", "80000 post 8 up flags=0x100000",
          "80000 sleep 40000", "120000 post 55 up flags=0x0", "120000 sleep 20000", stateLine(140000, AT_REMOTE)},
         true, {}, {}, OPTION},
        {"a bare key with Command held", {"--send-chord", "a"}, TEXT_EDIT, 0,
         {"0 post 0 down flags=0x0", "0 sleep 8000", "8000 post 0 up flags=0x0", "8000 sleep 30000",
          stateLine(38000, AT_TEXT_EDIT)},
         true, {}, {}, CMD},
    });
}

using ChordSequences = SimTest;

// A plain chord takes 8000 between its events and 30000 after them, 38000 in all. The pause
// sleep:250 counts in milliseconds and lasts 250000, so the second chord starts at 288000 and the
// STATE line comes at 326000.
TEST_F(ChordSequences, PerformEveryStepInOrder)
{
    // A pause adds to the 30000 that follows each chord and does not replace it, and sleep:0 still
    // leaves its own entry. A plus sign before the number is accepted. For the remote client the
    // first spaced chord ends at 120000, its pause at 150000 and the step of 100 at 250000, where
    // the second chord begins.
    expectRuns({
        {"chords and a pause",
         {"--send-chord", "Cmd+V", "sleep:250", "a"},
         TEXT_EDIT,
         0,
         {"0 post 9 down flags=0x100000", "0 sleep 8000", "8000 post 9 up flags=0x100000", "8000 sleep 30000",
          "38000 sleep 250000", "288000 post 0 down flags=0x0", "288000 sleep 8000", "296000 post 0 up flags=0x0",
          "296000 sleep 30000", stateLine(326000, AT_TEXT_EDIT)}},
        {"a pause of 0 adds nothing to the pause after the chord",
         {"--send-chord", "a", "sleep:0", "b"},
         std::nullopt,
         0,
         {"0 post 0 down flags=0x0", "0 sleep 8000", "8000 post 0 up flags=0x0", "8000 sleep 30000", "38000 sleep 0",
          "38000 post 11 down flags=0x0", "38000 sleep 8000", "46000 post 11 up flags=0x0", "46000 sleep 30000",
          stateLine(76000)}},
        {"pauses only", {"--send-chord", "sleep:5", "sleep:+1"}, std::nullopt, 0,
         {"0 sleep 5000", "5000 sleep 1000", stateLine(6000)}},
        {"a remote client: one REMOTE line, every chord spaced",
         {"--send-chord", "Cmd+V", "sleep:100", "Shift+A"},
         REMOTE_CLIENT,
         0,
         {"0 out REMOTE com.microsoft.rdc.macos", "0 post 55 down flags=0x100000", "0 sleep 40000",
          "40000 post 9 down flags=0x100000", "40000 sleep 40000", "80000 post 9 up flags=0x100000",
          "80000 sleep 40000", "120000 post 55 up flags=0x0", "120000 sleep 30000", "150000 sleep 100000",
          "250000 post 56 down flags=0x20000", "250000 sleep 40000", "290000 post 0 down flags=0x20000",
          "290000 sleep 40000", "330000 post 0 up flags=0x20000", "330000 sleep 40000", "370000 post 56 up flags=0x0",
          "370000 sleep 30000", stateLine(400000, AT_REMOTE)}},
    });
}

// All steps are parsed before the first is performed, so a typing mistake late in the list costs
// nothing. The order is permission, then parsing, then the REMOTE line, then the events.
TEST_F(ChordSequences, RejectOrStopWithoutLeavingAnythingHalfDone)
{
    // In the last case the chord a uses creations 1 and 2, so {3} is the key-down of b. The
    // finished chord and the pause stay done, c is not tried, and the STATE line follows at 48000
    // without the pause a posted chord would have had. Of two bad steps only the first is named,
    // and a negative pause counts as a bad step.
    expectRuns({
        {"a bad third step: nothing posted, no REMOTE line",
         {"--send-chord", "Cmd+A", "b", "Cmd+Foo", "c"},
         REMOTE_CLIENT,
         1,
         {"0 err unsupported chord: Cmd+Foo\\n", stateLine(0, AT_REMOTE)}},
        {"only the first bad step is named",
         {"--send-chord", "sleep:-1", "nokey"},
         std::nullopt,
         1,
         {"0 err unsupported chord: sleep:-1\\n", stateLine(0)}},
        {"untrusted: status 2 even for a bad step, no message",
         {"--send-chord", "nokey"},
         REMOTE_CLIENT,
         2,
         {stateLine(0, {.front = "com.microsoft.rdc.macos[501]", .trusted = "0"})},
         false},
        {"a chord that cannot be made ends the sequence; earlier steps stay done",
         {"--send-chord", "a", "sleep:10", "b", "c"},
         std::nullopt,
         1,
         {"0 post 0 down flags=0x0", "0 sleep 8000", "8000 post 0 up flags=0x0", "8000 sleep 30000",
          "38000 sleep 10000", stateLine(48000)},
         true,
         {3}},
    });
}

} // namespace
