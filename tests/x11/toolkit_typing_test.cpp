// Typing and pasting into real toolkit clients (GTK 3, Qt 5, xterm running cat) on the layouts,
// lock states and held modifiers that change what keys type.

#include <algorithm>
#include <csignal>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include "platform/linux/x11/xcb_xkb.h"

#include "x_children.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

enum class Keyboard { plain, capsLock, shiftHeld };

struct TypingCase {
    const char* layout; // a second layout after the comma is the one in effect
    Keyboard keyboard;
    const char* text;
    int turns;          // of spare keycode bindings; 0 when every character is on the layout
};

// Each case is there for a way that typing went wrong before.
const TypingCase CASES[] = {
    {"us", Keyboard::plain, "The quick brown fox, 0123456789 \"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ héllo € ж 😀\ttab\r\nline", 1},
    {"us", Keyboard::capsLock, "Hello, Wörld! àé ÀÉ жЖ ß ǅ 😀", 1},
    {"us", Keyboard::shiftHeld, "0123456789 abc ABC é", 1},
    // More characters than the spare keycodes hold at once; with Caps Lock on, case pairs.
    {"us", Keyboard::plain, "αβγδεζηθικλμνξοπρστυφχψω ΑΒΓΔΕΖΗΘ жзийклмнопрстуфх 😀🙂", 2},
    {"us", Keyboard::capsLock, "ΑΒΓΔΕΖΗΘ αβγδεζηθ ικλμνξοπ ΙΚΛΜΝΞΟΠ ρστυφχψω ΡΣΤΥΦΧΨΩ жзий ЖЗИЙ", 2},
    {"fr", Keyboard::plain, "ça vaut 5 € @ # {[|]} \\ àéèù", 0},
    {"fr", Keyboard::capsLock, "Œuvre œil ça é È à", 1},
    {"fr", Keyboard::shiftHeld, "é è ç à 0123", 0},
    {"de", Keyboard::plain, "mail@example.de {[€]} \\| Straße", 0},
    {"de", Keyboard::capsLock, "Straße ẞ Grüße ÄÖÜ äöü @€ 1+1", 0},
    {"ru", Keyboard::plain, "Zwölf Boxkämpfer jagen Viktor, Привет!", 1},
    {"ru", Keyboard::capsLock, "Съешь ЕЩЁ ещё, Café 😀", 1},
    {"us,ru", Keyboard::plain, "Привет, мир! Hello ЖЁЛТЫЙ", 0},
    {"us,ru", Keyboard::shiftHeld, "Hello Привет 123", 0},
};

// What the client shows for a text: the Return key is a line feed in a text view and a
// carriage return through a raw terminal; a CR LF pair is one Return.
std::string asShown(std::string text, Toolkit toolkit)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        bool lineBreak = text[i] == '\r' || text[i] == '\n';
        shown.push_back(lineBreak ? (toolkit == Toolkit::xterm ? '\r' : '\n') : text[i]);
    }
    return shown;
}

void lockGroupForTest(unsigned group)
{
    xcb_xkb_latch_lock_state(testConnection(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, static_cast<std::uint8_t>(group), 0, 0, 0);
    keyboardSnapshot(); // a round trip
}

// Switches to the case's layout, with the second one in effect when there are two.
void useLayout(const std::string& layout)
{
    setLayout(layout);
    if (layout.find(',') != std::string::npos)
        lockGroupForTest(1);
}

struct ToolkitTyping : XTest, ::testing::WithParamInterface<Toolkit> {};

TEST_P(ToolkitTyping, TextArrivesExactlyWhateverTheLayoutLocksAndHeldKeys)
{
    Toolkit toolkit = GetParam();
    std::string layout;
    TextClient client;
    // The first XTEST key on a new server has it copy that device's keymap to the core
    // keyboard: a mapping change that no text makes.
    tapKey(KEY_SHIFT_L);
    for (const TypingCase& c : CASES) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(static_cast<int>(c.keyboard)) + ": " + c.text);
        if (layout != c.layout) {
            if (!layout.empty())
                stopTextClient(client);
            lockGroupForTest(0);
            useLayout(c.layout);
            layout = c.layout;
            client = startTextClient(toolkit);
        }
        if (c.keyboard == Keyboard::capsLock)
            tapKey(KEY_CAPS_LOCK);
        if (c.keyboard == Keyboard::shiftHeld)
            holdKey(KEY_SHIFT_L);
        dropRecordedSpares();
        mappingNotifies();
        Outcome outcome = runHelper({"--type"}, c.text);
        int changes = mappingNotifies();
        // A text whose characters all stayed bound is typed again with no mapping change.
        Outcome again;
        int changesAgain = 0;
        if (c.turns == 1) {
            again = runHelper({"--type"}, c.text);
            changesAgain = mappingNotifies();
        }
        KeyboardSnapshot after = keyboardSnapshot();
        if (c.keyboard == Keyboard::shiftHeld) {
            EXPECT_EQ(after.mods & 0x1, 0x1u) << "the held Shift is down again";
            letGoKey(KEY_SHIFT_L);
        }
        if (c.keyboard == Keyboard::capsLock)
            tapKey(KEY_CAPS_LOCK);
        EXPECT_EQ(outcome.status, 0);
        if (c.turns == 1) {
            EXPECT_EQ(again.status, 0);
        }
        EXPECT_EQ(receivedText(client), asShown(c.turns == 1 ? std::string(c.text) + c.text : c.text, toolkit));
        // One change binds each turn, however far apart the keycodes are; the last turn's
        // keycodes stay bound.
        EXPECT_EQ(changes, c.turns);
        EXPECT_EQ(changesAgain, 0);
    }
    stopTextClient(client);
    lockGroupForTest(0);
    setLayout("us");
}

TEST_P(ToolkitTyping, PasteReachesClientsThatMatchShortcutsByKeySymbol)
{
    // On ru alone no key has "v": the chord goes out on a spare keycode bound to it; on us,ru
    // with ru in effect, on the V key with the us group locked for the press.
    Toolkit toolkit = GetParam();
    if (toolkit == Toolkit::xterm)
        GTEST_SKIP() << "xterm pastes the primary selection, not on Control+V";
    for (const char* layout : {"us", "ru", "us,ru"}) {
        SCOPED_TRACE(layout);
        useLayout(layout);
        TextClient client = startTextClient(toolkit, false, "pasted");
        Outcome outcome = runHelper({"--paste"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(receivedText(client), "pasted");
        stopTextClient(client);
        lockGroupForTest(0);
    }
    setLayout("us");
}

// Two busy processors beside the test, for as long as it holds them.
struct BusyLoops {
    pid_t pids[2];
    BusyLoops()
    {
        for (pid_t& pid : pids) {
            pid = fork();
            if (pid == 0) {
                for (;;)
                    asm volatile("" ::: "memory");
            }
        }
    }
    ~BusyLoops()
    {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
};

TEST_P(ToolkitTyping, ASlowClientOnABusyMachineGetsEveryCharacter)
{
    // Its key handler takes 4 ms a key, so it reads the keys long after they were sent: the
    // spare keycodes must keep their characters until it has read them all. On ru every Latin
    // letter is on a spare keycode; all of them fit at once, so the mapping changes once to bind
    // them, and the runs after find them bound.
    Toolkit toolkit = GetParam();
    if (toolkit == Toolkit::xterm)
        GTEST_SKIP() << "xterm has no slow mode";
    std::string text;
    while (text.size() < 700)
        text += "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich. Съешь же ещё этих мягких булок. ";
    useLayout("ru");
    TextClient client = startTextClient(toolkit, true);
    {
        BusyLoops busy;
        for (int run = 0; run < 3; ++run) {
            mappingNotifies();
            Outcome outcome = runHelper({"--type"}, text);
            int changes = mappingNotifies();
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(receivedText(client), text) << "run " << run;
            EXPECT_EQ(changes, run == 0 ? 1 : 0) << "run " << run;
        }
    }
    stopTextClient(client);
    setLayout("us");
}

TEST_P(ToolkitTyping, AKeycodeIsReboundOnlyOnceTheClientHasReadTheTextBefore)
{
    // The first text leaves Greek letters bound; the second needs more keycodes than are left
    // empty and takes some of them while the slow client is still reading the first.
    Toolkit toolkit = GetParam();
    if (toolkit == Toolkit::xterm)
        GTEST_SKIP() << "xterm has no slow mode";
    std::string greek;
    while (greek.size() < 400)
        greek += "αβγδεζηθικλμνξοπρστυφχψω ";
    const std::string cyrillic = "жзийклмнопрстуфхцчшщъыьэюя ";
    useLayout("us");
    TextClient client = startTextClient(toolkit, true);
    Outcome first, second;
    int changes = 0;
    {
        BusyLoops busy;
        mappingNotifies();
        first = runHelper({"--type"}, greek);
        second = runHelper({"--type"}, cyrillic);
        changes = mappingNotifies();
    }
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(receivedText(client), greek + cyrillic);
    EXPECT_EQ(changes, 2);
    stopTextClient(client);
}

TEST_P(ToolkitTyping, TheClientThatReceivedTheKeysIsWaitedForAfterTheFocusMoved)
{
    // A text into one client leaves Greek letters bound. The focus moves to a slow client,
    // which gets a long plain text, then a Cyrillic one that takes some of the Greek keycodes
    // (asking the first client, which answers at once). The slow client reads that binding
    // only once it is through the plain text: a Greek text right after must not rebind the
    // Cyrillic keycodes before it has, whatever the first client answers.
    Toolkit toolkit = GetParam();
    if (toolkit == Toolkit::xterm)
        GTEST_SKIP() << "xterm has no slow mode";
    const std::string greek = "αβγδεζηθικλμνξοπρστυφχψω ";
    const std::string cyrillic = "жзийклмнопрстуфхцчшщъыьэюя ";
    std::string plain;
    while (plain.size() < 400)
        plain += "The quick brown fox jumps over the lazy dog. ";
    useLayout("us");
    TextClient first = startTextClient(toolkit);
    EXPECT_EQ(runHelper({"--type"}, greek).status, 0);
    TextClient slow = startTextClient(toolkit, true);
    EXPECT_EQ(runHelper({"--type"}, plain).status, 0);
    EXPECT_EQ(runHelper({"--type"}, cyrillic).status, 0);
    EXPECT_EQ(runHelper({"--type"}, greek).status, 0);
    EXPECT_EQ(receivedText(slow), plain + cyrillic + greek);
    stopTextClient(slow);
    stopTextClient(first);
}

// A client stopped with SIGSTOP reads none of its keys, as a client starved on a loaded machine;
// continued after the time, it reads them.
struct StoppedClient {
    pid_t pid;
    explicit StoppedClient(pid_t client) : pid(client) { ::kill(pid, SIGSTOP); }
    ~StoppedClient() { ::kill(pid, SIGCONT); }
    StoppedClient(const StoppedClient&) = delete;
    StoppedClient& operator=(const StoppedClient&) = delete;
};

const std::string GREEK = "αβγδεζηθικλμνξοπρστυφχψω ";
// Needs more keycodes than the Greek text leaves empty, so it takes some of the Greek ones.
const std::string CYRILLIC = "жзийклмнопрстуфхцчшщъыьэюя ";

TEST_P(ToolkitTyping, AKeycodeIsNotReboundUnderAStoppedClientUntilItHasReadItsKeys)
{
    // The client is stopped while a Greek text is typed into it, and continued 5 s after the
    // next text began: that text waits for it before it rebinds any Greek keycode.
    // xterm cannot be asked (no _NET_WM_PING): its process is watched instead.
    Toolkit toolkit = GetParam();
    useLayout("us");
    TextClient client = startTextClient(toolkit);
    Outcome first, second;
    {
        StoppedClient stopped(client.child.pid);
        first = runHelper({"--type"}, GREEK);
        std::thread continuer([&] {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            ::kill(client.child.pid, SIGCONT);
        });
        second = runHelper({"--type"}, CYRILLIC);
        continuer.join();
    }
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(receivedText(client), GREEK + CYRILLIC);
    stopTextClient(client);
}

TEST_F(XTest, AClientThatReadsNothingForHalfAMinuteFailsTheTextThatWouldRebindItsKeycodes)
{
    // Nothing of the second text is typed and no Greek keycode changes; once the client reads
    // again, the same text goes through.
    useLayout("us");
    TextClient client = startTextClient(Toolkit::gtk);
    Outcome first, refused;
    std::map<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>> bound;
    {
        StoppedClient stopped(client.child.pid);
        first = runHelper({"--type"}, GREEK);
        bound = recordedSpares();
        refused = runHelper({"--type"}, CYRILLIC);
        EXPECT_EQ(recordedSpares(), bound);
    }
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot type: the client that receives the keys did not read"), std::string::npos) << refused.err;
    EXPECT_EQ(receivedText(client), GREEK);
    EXPECT_EQ(runHelper({"--type"}, CYRILLIC).status, 0);
    EXPECT_EQ(receivedText(client), CYRILLIC);
    stopTextClient(client);
}

INSTANTIATE_TEST_SUITE_P(Clients, ToolkitTyping, ::testing::Values(Toolkit::gtk, Toolkit::qt, Toolkit::xterm),
                         [](const ::testing::TestParamInfo<Toolkit>& param) { return std::string(toolkitName(param.param)); });

} // namespace
} // namespace korvane_x11_test
