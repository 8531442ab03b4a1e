// Typing and pasting into real toolkit clients (GTK 3, Qt 5, xterm running cat) on the layouts,
// lock states and held modifiers that change what keys type.

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include "platform/linux/xcb_xkb.h"

#include "x_children.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

enum class Keyboard { plain, capsLock, shiftHeld };

struct TypingCase {
    const char* layout; // a second layout after the comma is the one in effect
    Keyboard keyboard;
    const char* text;
    bool keymapHasIt;   // every character is on the layout: no mapping change at all
};

// Each case is there for a way that typing went wrong before.
const TypingCase CASES[] = {
    {"us", Keyboard::plain, "The quick brown fox, 0123456789 \"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ héllo € ж 😀\ttab\r\nline", false},
    {"us", Keyboard::capsLock, "Hello, Wörld! àé ÀÉ жЖ ß ǅ 😀", false},
    {"us", Keyboard::shiftHeld, "0123456789 abc ABC é", false},
    {"fr", Keyboard::plain, "ça vaut 5 € @ # {[|]} \\ àéèù", true},
    {"fr", Keyboard::capsLock, "Œuvre œil ça é È à", false},
    {"fr", Keyboard::shiftHeld, "é è ç à 0123", true},
    {"de", Keyboard::plain, "mail@example.de {[€]} \\| Straße", true},
    {"de", Keyboard::capsLock, "Straße ẞ Grüße ÄÖÜ äöü @€ 1+1", false},
    {"ru", Keyboard::plain, "Zwölf Boxkämpfer jagen Viktor, Привет!", false},
    {"ru", Keyboard::capsLock, "Съешь ЕЩЁ ещё, Café 😀", false},
    {"us,ru", Keyboard::plain, "Привет, мир! Hello ЖЁЛТЫЙ", true},
    {"us,ru", Keyboard::shiftHeld, "Hello Привет 123", true},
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
        mappingNotifies();
        Outcome outcome = runHelper({"--type"}, c.text);
        int changes = mappingNotifies();
        KeyboardSnapshot after = keyboardSnapshot();
        if (c.keyboard == Keyboard::shiftHeld) {
            EXPECT_EQ(after.mods & 0x1, 0x1u) << "the held Shift is down again";
            letGoKey(KEY_SHIFT_L);
        }
        if (c.keyboard == Keyboard::capsLock)
            tapKey(KEY_CAPS_LOCK);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(receivedText(client), asShown(c.text, toolkit));
        if (c.keymapHasIt) {
            EXPECT_EQ(changes, 0);
        }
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

// A busy processor beside the test, until it is stopped.
pid_t startBusyLoop()
{
    pid_t pid = fork();
    if (pid == 0) {
        for (;;)
            asm volatile("" ::: "memory");
    }
    return pid;
}

// The spare keycodes of the server's mapping: those without any symbol.
int spareKeycodeCount()
{
    const xcb_setup_t* setup = xcb_get_setup(testConnection());
    KeyboardSnapshot snapshot = keyboardSnapshot();
    std::size_t keycodes = static_cast<std::size_t>(setup->max_keycode - setup->min_keycode + 1);
    std::size_t perKeycode = snapshot.mapping.size() / keycodes;
    int spares = 0;
    for (std::size_t key = 0; key < keycodes; ++key)
        spares += std::all_of(snapshot.mapping.begin() + static_cast<long>(key * perKeycode),
                              snapshot.mapping.begin() + static_cast<long>((key + 1) * perKeycode),
                              [](std::uint32_t sym) { return sym == 0; });
    return spares;
}

TEST_P(ToolkitTyping, ASlowClientOnABusyMachineGetsEveryCharacter)
{
    // Its key handler takes 4 ms a key, so it reads the keys long after they were sent: the
    // spare keycodes must keep their characters until it has read them all. On ru every Latin
    // letter is on a spare keycode; all of them fit at once, so the mapping changes once to bind
    // them and once to give them back, each spare keycode at most once either way.
    Toolkit toolkit = GetParam();
    if (toolkit == Toolkit::xterm)
        GTEST_SKIP() << "xterm has no slow mode";
    std::string text;
    while (text.size() < 700)
        text += "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich. Съешь же ещё этих мягких булок. ";
    useLayout("ru");
    int spares = spareKeycodeCount();
    TextClient client = startTextClient(toolkit, true);
    pid_t busy[] = {startBusyLoop(), startBusyLoop()};
    for (int run = 0; run < 3; ++run) {
        mappingNotifies();
        Outcome outcome = runHelper({"--type"}, text);
        int changes = mappingNotifies();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(receivedText(client), text) << "run " << run;
        EXPECT_GT(changes, 0);
        EXPECT_LE(changes, 2 * spares) << "run " << run;
    }
    for (pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    stopTextClient(client);
    setLayout("us");
}

INSTANTIATE_TEST_SUITE_P(Clients, ToolkitTyping, ::testing::Values(Toolkit::gtk, Toolkit::qt, Toolkit::xterm),
                         [](const ::testing::TestParamInfo<Toolkit>& param) { return std::string(toolkitName(param.param)); });

} // namespace
} // namespace korvane_x11_test
