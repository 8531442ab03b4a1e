// Typing, paste, copy and chords through KWin's fake input, into real clients, in KWin's own
// keymap on several layouts; the refusals; and that no key stays held when a run is killed.
#include "kwin_fixture.h"
#include "long_line.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvane_kde_test {
namespace {

// The text as the client shows it: a carriage return and line feed pair is one line break,
// which a terminal in raw mode receives as a carriage return.
std::string shownText(const std::string& text, Client client)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        const bool lineBreak = text[i] == '\r' || text[i] == '\n';
        shown.push_back(lineBreak ? (client == Client::xterm ? '\r' : '\n') : text[i]);
    }
    return shown;
}

struct LayoutTexts {
    const char* layouts;
    unsigned group; // the layout in effect
    std::vector<std::string> texts;
};

// Each text is one run of the helper, typed one after the other as a user dictates.
const LayoutTexts LAYOUT_TEXTS[] = {
    {"us", 0,
     {"Hello, World!", " The quick brown fox jumps over the lazy dog 0123456789.",
      " ~`!@#$%^&*()_+-=[]{}\\|;:'\",.<>/?", "\nline two\ttab", "a\r\nb"}},
    // Levels with Shift and AltGr, and characters only dead keys give.
    {"de", 0,
     {"Grüße aus Köln: Äpfel, Öl, Übel", " @ € µ {[]} \\ | ~", " Crème brûlée, café, à la carte, ô",
      " Grüße, Crème brûlée – 5 €"}},
    {"fr", 0, {"Être, fenêtre, maïs, Noël, où, île.", " Déjà vu, crème brûlée, août."}},
    // The second layout in effect: its own keys, not the first's.
    {"us,ru", 1, {"Съешь же ещё этих мягких французских булок,", " да выпей чаю. 123 №!"}},
};

class KWinTyping : public ::testing::TestWithParam<Client> {};

TEST_P(KWinTyping, TextsOnLayoutsArriveExactly)
{
    for (const LayoutTexts& layout : LAYOUT_TEXTS) {
        SCOPED_TRACE(layout.layouts);
        setLayouts(layout.layouts, layout.group);
        TextClient client = startTextClient(GetParam());
        for (const std::string& text : layout.texts) {
            Outcome typed = runHelper({"--type"}, text);
            EXPECT_EQ(typed.status, 0) << typed.err;
            EXPECT_EQ(typed.err, "");
        }
        std::string all;
        for (const std::string& text : layout.texts)
            all += text;
        EXPECT_EQ(receivedText(client), shownText(all, GetParam()));
        stopTextClient(client);
    }
    setLayouts("us");
}

INSTANTIATE_TEST_SUITE_P(Clients, KWinTyping, ::testing::Values(Client::qt, Client::gtk, Client::xterm),
                         [](const auto& param) { return std::string(param.param == Client::qt    ? "qt"
                                                                   : param.param == Client::gtk ? "gtk"
                                                                                               : "xterm"); });

TEST(KWinInput, ALongLineArrivesWholeAndTheClientLives)
{
    korvane_wayland_test::expectLongLineArrives({Client::gtk, Client::qt}, [](Client kind) { return startTextClient(kind); });
}

TEST(KWinInput, TextWithCharacterNoKeyTypesFailsWhole)
{
    TextClient client = startTextClient(Client::qt);
    struct Case {
        const char* text;
        const char* reason;
    };
    // The character that fails comes last, so that a run typing up to it would show.
    const Case cases[] = {
        {"abc 😀", "cannot type U+1F600: no key of the keyboard layout types it\n"},
        {"Привет", "cannot type U+041F: no key of the keyboard layout types it\n"},
    };
    for (const Case& c : cases) {
        Outcome typed = runHelper({"--type"}, c.text);
        EXPECT_EQ(typed.status, 1) << c.text;
        EXPECT_EQ(typed.err, c.reason);
        EXPECT_NE(typed.out.find("STATE "), std::string::npos);
    }
    EXPECT_EQ(receivedText(client), "");
    stopTextClient(client);
}

TEST(KWinInput, UntrustedCopyIsRefusedAndPostsNothing)
{
    // The same program at a path that no desktop entry names.
    const std::string copy = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/untrusted-helper";
    ASSERT_EQ(std::system(("cp '" KORVANE_HELPER_PATH "' '" + copy + "'").c_str()), 0);
    TextClient client = startTextClient(Client::qt);
    const std::string refusal = "KWin does not trust this program with fake input: a desktop entry whose Exec is " +
                                copy + " must list org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces\n";
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--type"}, {"--paste"}, {"--send-chord", "shift+a"}}) {
        Child child = korvane_x11_test::startChild(copy, arguments);
        Outcome run = korvane_x11_test::finishChild(child, "typed");
        EXPECT_EQ(run.status, 2) << arguments[0];
        EXPECT_EQ(run.err, refusal);
        EXPECT_NE(run.out.find("trusted=0 postAccess=0"), std::string::npos) << run.out;
    }
    EXPECT_EQ(receivedText(client), "");
    stopTextClient(client);
    std::remove(copy.c_str());
}

TEST(KWinInput, PasteAndCopyThroughTheClipboard)
{
    for (Client kind : {Client::qt, Client::gtk}) {
        SCOPED_TRACE(clientName(kind));
        TextClient client = startTextClient(kind);
        ASSERT_EQ(runHelper({"--type"}, "copied text").status, 0);
        ASSERT_EQ(runHelper({"--send-chord", "ctrl+a"}).status, 0);
        Outcome copy = runHelper({"--copy"});
        EXPECT_EQ(copy.status, 0) << copy.err;
        EXPECT_EQ(clipboardText(), "copied text");
        ASSERT_EQ(std::system("printf 'pasted' | wl-copy"), 0);
        // The paste replaces the selection; a second one adds to it.
        Outcome paste = runHelper({"--paste"});
        EXPECT_EQ(paste.status, 0) << paste.err;
        EXPECT_EQ(runHelper({"--paste"}).status, 0);
        EXPECT_EQ(receivedText(client), "pastedpasted");
        stopTextClient(client);
    }
}

TEST(KWinInput, ControlChordsOnALayoutWithoutLatinLetters)
{
    // Control+A selects all and Control+C copies with ru in effect, whose keys type no Latin
    // letter: the keys at the US positions, which toolkits match through the first layout.
    // (With ru alone Qt matches no Control letter at all: no layout of the keymap has one.)
    setLayouts("us,ru", 1);
    TextClient client = startTextClient(Client::qt);
    ASSERT_EQ(runHelper({"--type"}, "мир").status, 0);
    EXPECT_EQ(runHelper({"--send-chord", "ctrl+a", "cmd+c"}).status, 0);
    EXPECT_EQ(clipboardText(), "мир");
    // Shift+letter types the layout's capital at that position.
    EXPECT_EQ(runHelper({"--send-chord", "right", "shift+f"}).status, 0);
    EXPECT_EQ(receivedText(client), "мирА");
    stopTextClient(client);
    setLayouts("us");
}

// The keys a killed program pressed through fake input: KWin keeps them down.
TEST(KWinInput, KWinKeepsTheKeysOfAKilledFakeInputClient)
{
    TextClient client = startTextClient(Client::qt);
    Child holder = korvane_x11_test::startChild(KORVANE_KEY_HOLDER_PATH, {"42"}); // left Shift
    ASSERT_EQ(korvane_x11_test::readLine(holder, korvane_x11_test::EVENT_WAIT_MS), "HELD");
    ::kill(holder.pid, SIGKILL);
    ::waitpid(holder.pid, nullptr, 0);
    holder.pid = -1;
    korvane_x11_test::stopChild(holder);
    Child typist = korvane_x11_test::startChild(KORVANE_KEY_HOLDER_PATH, {"30", "-30"}); // a
    ASSERT_EQ(korvane_x11_test::readLine(typist, korvane_x11_test::EVENT_WAIT_MS), "HELD");
    korvane_x11_test::stopChild(typist);
    EXPECT_EQ(receivedText(client), "A") << "KWin let go of the killed client's Shift: the guardian is not needed";
    // Let go of it, for the tests after this one.
    Child release = korvane_x11_test::startChild(KORVANE_KEY_HOLDER_PATH, {"-42"});
    ASSERT_EQ(korvane_x11_test::readLine(release, korvane_x11_test::EVENT_WAIT_MS), "HELD");
    korvane_x11_test::stopChild(release);
    stopTextClient(client);
}

TEST(KWinInput, KilledRunsLeaveNoKeyHeld)
{
    // A remote-desktop client in front: each chord presses Shift as a key of its own and holds
    // it for 120 ms (three gaps of 40 ms), so a kill lands while keys are down.
    TextClient client = startTextClient(Client::xterm, {}, "xfreerdp");
    std::vector<std::string> chords{"--send-chord"};
    for (int i = 0; i < 20; ++i)
        chords.push_back("shift+a");
    for (int delayMs : {10, 50, 90, 130}) {
        SCOPED_TRACE(delayMs);
        Child run = korvane_x11_test::startChild(KORVANE_HELPER_PATH, chords);
        // The REMOTE line comes before the first key.
        ASSERT_EQ(korvane_x11_test::readLine(run, korvane_x11_test::EVENT_WAIT_MS), "REMOTE xfreerdp");
        ::usleep(static_cast<useconds_t>(delayMs) * 1000);
        ::kill(run.pid, SIGKILL);
        ::waitpid(run.pid, nullptr, 0);
        run.pid = -1;
        korvane_x11_test::stopChild(run);
        receivedText(client); // the capitals the killed run typed
        // The guardian lets go at once; an x typed now is an x, and so is every later one.
        ASSERT_EQ(runHelper({"--type"}, "x").status, 0);
        EXPECT_EQ(receivedText(client), "x");
    }
    stopTextClient(client);
}

} // namespace
} // namespace korvane_kde_test
