// Paste, copy, typing and chord sequences through the helper, as a focused client receives them.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "x_children.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

using SyntheticInput = XTest;

TEST_F(SyntheticInput, PasteAndCopyArriveAsControlChordsWithTheModifierLetGo)
{
    struct Case {
        const char* command;
        const char* key;
    };
    // A fresh recorder for each command keeps the keys of the paste out of the trace of the copy.
    for (Case c : {Case{"--paste", "v"}, Case{"--copy", "c"}}) {
        Recorder recorder = startRecorder();
        ASSERT_NE(recorder.window, 0u);
        Outcome outcome = runHelper({c.command});
        EXPECT_EQ(outcome.status, 0) << c.command;
        EXPECT_TRUE(outcome.out.starts_with("STATE front=KorvaneRecorder[")) << outcome.out;
        EXPECT_EQ(outcome.err, "");
        std::vector<KeyRecord> keys = readKeys(recorder);
        std::vector<std::string> expected{"+Control_L", std::string("+") + c.key, std::string("-") + c.key, "-Control_L"};
        EXPECT_EQ(keyTrace(keys), expected) << c.command;
        // A wrong trace above does not end the test, so the size is asserted before keys[1] and
        // keys[2] are read.
        ASSERT_EQ(keys.size(), 4u);
        // X reports the modifiers as they were just before the event, so Control shows in the
        // state of the letter and not in that of its own press.
        EXPECT_TRUE(keys[1].state & 0x4) << "the key goes down with Control held";
        EXPECT_GE(keys[2].time - keys[1].time, 8u) << "8 ms between key down and key up";
        stopChild(recorder.child);
    }
}

// A pangram with every printable ASCII character, then characters of other scripts.
const std::string ASCII_SAMPLE = "The quick brown fox jumps over the lazy dog! 0123456789 \"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
const std::string MIXED_SAMPLE = "héllo € ж 😀";

// Repeats the five pieces in turn, then cuts the result to 1000 code points without splitting a
// character.
std::string longSample()
{
    const std::string pieces[] = {"Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich. ",
                                  "Съешь же ещё этих мягких французских булок, да выпей чаю. ",
                                  "Portez ce vieux whisky au juge blond qui fume: ça coûte 5 €! ",
                                  "tab\there, line\nbreak 😀🎉 ",
                                  "ASCII only, 1234567890 ~!@#$%^&*()_+ "};
    std::string text;
    // UTF-8 needs at most 4 bytes for a code point, so 4000 bytes hold at least 1000 of them
    // whatever the mix.
    for (std::size_t i = 0; text.size() < 4000; ++i)
        text += pieces[i % 5];
    // Cut at 1000 characters, counting code points.
    std::size_t count = 0;
    std::size_t end = 0;
    // Only bytes that are not of the form 10xxxxxx are counted, as each of those starts a code
    // point. The loop stops right after the first byte of the 1000th.
    for (; end < text.size() && count < 1000; ++end)
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80)
            ++count;
    // Takes in the rest of the last character: if it were 😀 (F0 9F 98 80), the count would stop
    // after F0 and this adds the other three bytes.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return text.substr(0, end);
}

// What a client receives for a line break and a tab: the Return key types a carriage return.
std::string asReceived(std::string text)
{
    // Tabs need no change, because the Tab key gives the same character that was sent.
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

TEST_F(SyntheticInput, TypedTextArrivesExactlyOnEveryLayout)
{
    const std::string samples[] = {ASCII_SAMPLE, MIXED_SAMPLE, longSample()};
    for (const char* layout : {"us", "fr", "de", "ru"}) {
        setLayout(layout);
        Recorder recorder = startRecorder();
        EXPECT_NE(recorder.window, 0u) << "layout " << layout;
        // One recorder takes all three samples of a layout, so the later ones are typed on
        // whatever keymap the earlier ones left.
        for (const std::string& sample : samples) {
            Outcome outcome = runHelper({"--type"}, sample);
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(typedText(readKeys(recorder)), asReceived(sample)) << "layout " << layout;
        }
        stopChild(recorder.child);
    }
    // The loop ends on "ru", and the layout belongs to the server rather than to this test, so it
    // is set back.
    setLayout("us");
}

TEST_F(SyntheticInput, TextThatTheLayoutHasIsTypedWithoutMappingChanges)
{
    // AltGr levels, and a second layout whose group is locked for the press.
    struct Case {
        const char* layout;
        const char* text;
    };
    const Case cases[] = {
        {"de", "mail@example.de {[€]} \\|"},
        {"fr", "mail@example.fr {[€]} \\|"},
        {"us,ru", "Привет, мир! Hello ЖЁЛТЫЙ"},
    };
    for (const Case& c : cases) {
        setLayout(c.layout);
        Recorder recorder = startRecorder();
        // The server announces the keymap once when XTEST input first follows a layout change.
        tapKey(KEY_SHIFT_L);
        // Drops the records of the Shift tap and the announcement it sets off, so that the count
        // below covers the typed text alone.
        readKeys(recorder, 200);
        Outcome outcome = runHelper({"--type"}, c.text);
        EXPECT_EQ(outcome.status, 0);
        int mappingChanges = 0;
        // The same read that collects the text fills in mappingChanges, so the count is only valid
        // after this line.
        EXPECT_EQ(typedText(readKeys(recorder, 400, &mappingChanges)), c.text) << c.layout;
        EXPECT_EQ(mappingChanges, 0) << c.layout;
        stopChild(recorder.child);
    }
    setLayout("us");
}

TEST_F(SyntheticInput, AClientThatLooksKeysUpLateStillReadsTheBoundCharacters)
{
    // Characters that no key has go out on spare keycodes; the bindings must outlast the
    // client's lookup, which comes only when it handles the press.
    Recorder recorder = startRecorder("Korvane recorder", true);
    // The last character is a titlecase letter, which has both a separate small and a separate
    // capital form, so it is neither half of a simple case pair.
    Outcome outcome = runHelper({"--type"}, "é€ж😀 Ünïcödé ǅ");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(typedText(readKeys(recorder)), "é€ж😀 Ünïcödé ǅ");
    stopChild(recorder.child);
}

TEST_F(SyntheticInput, AHeldModifierIsLiftedForTheTextAndPutBackAfter)
{
    // Shift would change the case, Control would turn the letters into shortcuts.
    struct Case {
        unsigned key;
        const char* name;
        unsigned mask;
    };
    for (Case c : {Case{KEY_SHIFT_L, "Shift_L", 0x1}, Case{KEY_CONTROL_L, "Control_L", 0x4}}) {
        Recorder recorder = startRecorder();
        holdKey(c.key);
        // Takes the test's own press out of the records, so the trace below starts with the helper
        // lifting the key.
        readKeys(recorder, 200);
        Outcome outcome = runHelper({"--type"}, "ab");
        // Must be read before letGoKey, which would clear the very modifier that the helper is
        // expected to have put back.
        unsigned modsAfter = keyboardSnapshot().mods;
        letGoKey(c.key);
        EXPECT_EQ(outcome.status, 0);
        std::vector<KeyRecord> keys = readKeys(recorder);
        EXPECT_EQ(typedText(keys), "ab") << c.name;
        // The last entry is the test's own letGoKey. The helper accounts for the rest: the lift,
        // the two letters and the renewed press.
        std::vector<std::string> expected{std::string("-") + c.name, "+a", "-a", "+b", "-b", std::string("+") + c.name,
                                          std::string("-") + c.name};
        EXPECT_EQ(keyTrace(keys), expected) << "lifted before the text, down again after it";
        EXPECT_EQ(modsAfter & c.mask, c.mask) << c.name << " is held again when the helper ends";
        stopChild(recorder.child);
    }
}

TEST_F(SyntheticInput, ACarriageReturnAndLineFeedAcrossTwoEventsTypeOneReturn)
{
    // The core cuts the text every 16 units: the CR ends the first piece, the LF starts the next.
    Recorder recorder = startRecorder();
    Outcome outcome = runHelper({"--type"}, "fifteen letters\r\nnext");
    EXPECT_EQ(outcome.status, 0);
    // A break handled separately on each side of the cut would arrive as two carriage returns,
    // since a lone line feed is typed with Return as well.
    EXPECT_EQ(typedText(readKeys(recorder)), "fifteen letters\rnext");
    stopChild(recorder.child);
}

TEST_F(SyntheticInput, TypedTextIsNotTurnedByCapsLock)
{
    Recorder recorder = startRecorder();
    // The lock goes on after the recorder has started, so its taps are recorded too, but Caps Lock
    // produces no text and typedText is unaffected. Letters sent without regard to the lock would
    // arrive with their case swapped, "hELLO" for "Hello".
    tapKey(KEY_CAPS_LOCK);
    Outcome outcome = runHelper({"--type"}, "Hello, Wörld");
    tapKey(KEY_CAPS_LOCK);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(typedText(readKeys(recorder)), "Hello, Wörld");
    stopChild(recorder.child);
}

TEST_F(SyntheticInput, ChordSequenceKeepsOrderAndPauses)
{
    Recorder recorder = startRecorder();
    Outcome outcome = runHelper({"--send-chord", "ctrl+a", "shift+b", "sleep:50", "c"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.out.starts_with("STATE ")) << outcome.out;
    std::vector<KeyRecord> keys = readKeys(recorder);
    // The recorder names a key by its keysym in the event's state. With Shift down the b key
    // therefore reads as B on press and release alike, while Control leaves a as it is.
    std::vector<std::string> expected{"+Control_L", "+a", "-a", "-Control_L", "+Shift_L", "+B", "-B", "-Shift_L", "+c", "-c"};
    // Asserted rather than expected, because the checks below index keys up to 9 and rely on this
    // exact order.
    ASSERT_EQ(keyTrace(keys), expected);
    EXPECT_TRUE(keys[1].state & 0x4);
    EXPECT_TRUE(keys[5].state & 0x1);
    EXPECT_EQ(keys[8].state, 0u) << "no modifier is left over for the bare key";
    // Server times are whole milliseconds of the same monotonic clock.
    EXPECT_GE(keys[2].time - keys[1].time, 8u);
    EXPECT_GE(keys[6].time - keys[5].time, 8u);
    EXPECT_GE(keys[9].time - keys[8].time, 8u);
    // Measured from the release of a (2) to the press of Shift (4), so the release of Control
    // falls inside the span.
    EXPECT_GE(keys[4].time - keys[2].time, 30u) << "30 ms after a chord";
    // Runs from the release of B (6) to the press of c (8). The two waits add up, 30 + 50 = 80, so
    // the pause must not absorb the gap after the chord.
    EXPECT_GE(keys[8].time - keys[6].time, 80u) << "30 ms after the chord, then the 50 ms pause";
    stopChild(recorder.child);
}

TEST_F(SyntheticInput, AHeldModifierIsNotPressedAgainNorLetGo)
{
    Recorder recorder = startRecorder();
    holdKey(KEY_CONTROL_L);
    Outcome outcome = runHelper({"--send-chord", "ctrl+x"});
    EXPECT_EQ(outcome.status, 0);
    std::vector<KeyRecord> keys = readKeys(recorder);
    // Comes after the records are read, so the release of Control is not in the trace, which ends
    // with "-x".
    letGoKey(KEY_CONTROL_L);
    std::vector<std::string> expected{"+Control_L", "+x", "-x"};
    EXPECT_EQ(keyTrace(keys), expected) << "only the test's own Control press, and the chord's key";
    stopChild(recorder.child);
}

TEST_F(SyntheticInput, WithoutADisplayNothingIsPostedAndNoXErrorIsPrinted)
{
    const std::string noWindowSystem = "no window system: neither WAYLAND_DISPLAY nor DISPLAY names one that can be reached\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool stateLine;
        std::string err;
    };
    // The commands that post events exit with 2, still print their state line and leave standard
    // error empty. Those that query windows or register hotkeys exit with 1, print nothing on
    // standard output and give the one message.
    const Case cases[] = {
        {{"--paste"}, 2, true, ""},
        {{"--copy"}, 2, true, ""},
        {{"--type"}, 2, true, ""},
        {{"--send-chord", "ctrl+a"}, 2, true, ""},
        {{"--frontmost"}, 1, false, noWindowSystem},
        {{"--window-spaces", "4194305"}, 1, false, noWindowSystem},
        {{"--hotkeys", "ctrl+f5"}, 1, false, noWindowSystem},
    };
    for (const Case& c : cases) {
        // Each command gets "text" on its input, so --type has something to type and its failure
        // cannot come from empty input.
        Outcome outcome = runHelper(c.arguments, "text", true);
        EXPECT_EQ(outcome.status, c.status) << c.arguments[0];
        EXPECT_EQ(outcome.err, c.err) << c.arguments[0];
        // The state line must report trusted=0 when there is no display, which lets a caller tell
        // this case from the output as well as from the status.
        if (c.stateLine)
            EXPECT_TRUE(outcome.out.starts_with("STATE ") && outcome.out.find("trusted=0") != std::string::npos)
                << outcome.out;
        else
            EXPECT_EQ(outcome.out, "") << c.arguments[0];
    }
}

} // namespace
} // namespace korvane_x11_test
