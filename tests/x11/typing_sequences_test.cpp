// Texts typed one run after another into real clients: each run starts from what the runs
// before left bound on spare keycodes, so a text typed again, a text sharing characters with the
// one before and a text needing more turns than the last must all arrive exact.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include "platform/linux/x11/xcb_xkb.h"

#include "x_children.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

// More characters that no key types than the spare keycodes hold at once.
const char* const SEVERAL_TURNS_US =
    "Ελληνικά: αβγδεζηθικλμνξοπρστυφχψω ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ, русский: жзийклмнопрстуфхцчшщъыьэюя "
    "ЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ 😀🙂";
const char* const SEVERAL_TURNS_RU =
    "The quick brown fox jumps over the lazy dog. THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. "
    "àáâäçèéêëìíîïñòóôöùúûü 😀🙂 Съешь же ещё этих мягких французских булок, да выпей чаю.";
const char* const SEVERAL_TURNS_DE =
    "Ελληνικά αβγδεζηθικλμνξοπρστυφχψω ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ, Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ";
const char* const GREEK_ONLY = "αβγδεζηθικλμνξοπρστυφχψω ΑΒΓΔΕΖΗΘ";
const char* const SEVERAL_TURNS_US_RU =
    "Ελληνικά αβγδεζηθικλμνξοπρστυφχψω ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ, Привет, Hello, àáâäçèéêëìíîïñòóôöùúûü 😀";
// Two texts whose missing characters overlap, together more than the keycodes hold.
const char* const OVERLAP_A = "αβγδεζηθικλμνξο ΑΒΓΔΕΖΗΘ ążźćę ĄŻŹĆĘ ЖЗИЙ";
const char* const OVERLAP_B = "ικλμνξοπρστυφχψω ΘΙΚΛΜΝΞ ćęłńó ĆĘŁŃÓ ЙКЛМН";
// Every spare keycode filled with Greek, then a text that types on most of them and needs one
// more character.
const char* const FILL_GREEK = "αβγδεζηθικλμνξοπρστυφχψωΑΒΓΔΕΖΗΘΙΚΛΜΝΞ";
const char* const GREEK_AND_ONE_MORE = "αγεηιλνορτφψΑΓΕΗΙΛΝж";

struct Sequence {
    const char* name;
    const char* layout; // a second layout after the comma is the one in effect
    std::vector<const char*> texts;
    std::vector<int> changes; // of the keyboard mapping, run by run: one per turn of bindings
};

// The changes follow from how many spare keycodes the evdev keymaps leave empty.
const Sequence SEQUENCES[] = {
    {"several turns, three times", "us", {SEVERAL_TURNS_US, SEVERAL_TURNS_US, SEVERAL_TURNS_US}, {3, 3, 3}},
    {"several turns, three times", "ru", {SEVERAL_TURNS_RU, SEVERAL_TURNS_RU, SEVERAL_TURNS_RU}, {3, 3, 3}},
    {"several turns, a shorter text, the first again", "de", {SEVERAL_TURNS_DE, GREEK_ONLY, SEVERAL_TURNS_DE}, {2, 1, 2}},
    {"several turns, three times, second group", "us,ru", {SEVERAL_TURNS_US_RU, SEVERAL_TURNS_US_RU, SEVERAL_TURNS_US_RU}, {2, 2, 2}},
    {"overlapping texts alternated", "us", {OVERLAP_A, OVERLAP_B, OVERLAP_A, OVERLAP_B}, {1, 2, 1, 2}},
    {"overlapping texts alternated", "ru", {OVERLAP_A, OVERLAP_B, OVERLAP_A, OVERLAP_B}, {1, 1, 1, 1}},
    {"every keycode full, one more character", "us", {FILL_GREEK, GREEK_AND_ONE_MORE, FILL_GREEK}, {1, 1, 1}},
};

void lockGroup(unsigned group)
{
    xcb_xkb_latch_lock_state(testConnection(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, static_cast<std::uint8_t>(group), 0, 0, 0);
    keyboardSnapshot(); // a round trip
}

struct TypingSequences : XTest, ::testing::WithParamInterface<Toolkit> {};

TEST_P(TypingSequences, EveryRunIsExactWhateverTheRunsBeforeLeftBound)
{
    Toolkit toolkit = GetParam();
    // The first XTEST key on a new server has it copy that device's keymap to the core
    // keyboard: a mapping change that no text makes.
    tapKey(KEY_SHIFT_L);
    std::string layout;
    TextClient client;
    for (const Sequence& sequence : SEQUENCES) {
        SCOPED_TRACE(std::string(sequence.layout) + ": " + sequence.name);
        if (layout != sequence.layout) {
            if (!layout.empty())
                stopTextClient(client);
            lockGroup(0);
            setLayout(sequence.layout);
            if (std::string(sequence.layout).find(',') != std::string::npos)
                lockGroup(1);
            layout = sequence.layout;
            client = startTextClient(toolkit);
        }
        dropRecordedSpares();
        mappingNotifies();
        for (std::size_t run = 0; run < sequence.texts.size(); ++run) {
            Outcome outcome = runHelper({"--type"}, sequence.texts[run]);
            int changes = mappingNotifies();
            EXPECT_EQ(outcome.status, 0) << "run " << run << ": " << outcome.err;
            EXPECT_EQ(outcome.err, "") << "run " << run;
            EXPECT_EQ(receivedText(client), sequence.texts[run]) << "run " << run;
            // A text binds in turns, one mapping change each, and none when all it needs is bound.
            EXPECT_EQ(changes, sequence.changes[run]) << "run " << run;
        }
    }
    stopTextClient(client);
    lockGroup(0);
    setLayout("us");
}

// Fills every empty keycode with a symbol of no use for text.
void fillEmptyKeycodes()
{
    constexpr xcb_keysym_t F20 = 0xffd1;
    KeyboardSnapshot snapshot = keyboardSnapshot();
    const xcb_setup_t* setup = xcb_get_setup(testConnection());
    std::size_t width = snapshot.mapping.size() / static_cast<std::size_t>(setup->max_keycode - setup->min_keycode + 1);
    for (unsigned key = setup->min_keycode; key <= setup->max_keycode; ++key) {
        auto first = snapshot.mapping.begin() + static_cast<long>((key - setup->min_keycode) * width);
        if (std::all_of(first, first + static_cast<long>(width), [](std::uint32_t sym) { return sym == 0; })) {
            const xcb_keysym_t symbols[2] = {F20, 0};
            xcb_change_keyboard_mapping(testConnection(), 1, static_cast<xcb_keycode_t>(key), 2, symbols);
        }
    }
    keyboardSnapshot(); // a round trip
}

TEST_F(XTest, ACharacterThatNoKeycodeCanHoldFailsTheRunAndNothingAfterItIsTyped)
{
    tapKey(KEY_SHIFT_L);
    setLayout("us");
    dropRecordedSpares();
    fillEmptyKeycodes();
    TextClient client = startTextClient(Toolkit::gtk);
    Outcome outcome = runHelper({"--type"}, "abc ж def");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "cannot type U+0436: no key types it and no keycode is free to bind it\n");
    EXPECT_TRUE(outcome.out.starts_with("STATE ")) << outcome.out;
    EXPECT_EQ(receivedText(client), "abc ");
    stopTextClient(client);
    setLayout("us");
}

INSTANTIATE_TEST_SUITE_P(Clients, TypingSequences,
                         ::testing::Values(Toolkit::gtk, Toolkit::qt, Toolkit::xterm, Toolkit::chromium),
                         [](const ::testing::TestParamInfo<Toolkit>& param) { return std::string(toolkitName(param.param)); });

} // namespace
} // namespace korvane_x11_test
