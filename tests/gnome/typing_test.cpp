// Typing, chords and the clipboard through mutter's remote-desktop session, into real clients
// under headless mutter: foot, GTK 3 and Qt 5 as Wayland clients, xterm through Xwayland. The
// layouts are those the fixture gave mutter (KORVANE_GNOME_LAYOUTS).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "gnome_fixture.h"
#include "long_line.h"
#include "terminal_text.h"

namespace korvane_gnome_test {
namespace {

std::string layouts()
{
    const char* value = std::getenv("KORVANE_GNOME_LAYOUTS");
    return value && *value ? value : "us";
}

struct Text {
    const char* name;
    std::string text;
};

// Texts that the layout's keys type: its accented letters by their own keys and by dead keys,
// capitals, digits, punctuation (some on AltGr), tabs and line breaks.
std::vector<Text> textsOf(const std::string& layout)
{
    const Text lines{"lines and tabs", "one\ttwo\nthree\r\nfour\rfive"};
    if (layout == "de")
        return {{"letters", "Grüße aus Köln: Äpfel, Öl und Übel, Fußgänger."},
                {"digits and AltGr", "0123456789 12,50 € @ {[x]} \\ ~ | <> ° µ"},
                {"dead keys", "Déjà vu, crème brûlée, maître, août."},
                lines};
    if (layout == "fr")
        return {{"letters", "Été à la plage, où ça ? Déjà l'élève."},
                {"digits and AltGr", "0123456789 15 € (x) [y] {z} @ # ~"},
                {"dead keys", "Être, fenêtre, maïs, Noël, où, île."},
                lines};
    return {{"letters", "The Quick Brown Fox Jumps Over The Lazy Dog."},
            {"digits and punctuation", "0123456789 `~!@#$%^&*()-_=+[]{}\\|;:'\",.<>/?"},
            lines};
}

struct ClientTyping : ::testing::TestWithParam<Client> {};

TEST_P(ClientTyping, TheLayoutsTextsArriveExactlyInARow)
{
    const Client kind = GetParam();
    TextClient client = startTextClient(kind);
    for (const Text& text : textsOf(layouts())) {
        SCOPED_TRACE(text.name);
        Outcome typed = runHelper({"--type"}, text.text);
        EXPECT_EQ(typed.status, 0) << typed.err;
        EXPECT_NE(typed.out.find("trusted=1 postAccess=1"), std::string::npos) << typed.out;
        EXPECT_EQ(receivedText(client), shownText(text.text, kind));
    }
    stopTextClient(client);
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientTyping, ::testing::Values(Client::foot, Client::gtk, Client::gtk4, Client::qt, Client::xterm),
                         [](const ::testing::TestParamInfo<Client>& param) { return std::string(clientName(param.param)); });

TEST(Typing, ALongLineArrivesWholeAndTheClientLives)
{
    korvane_wayland_test::expectLongLineArrives({Client::gtk, Client::qt}, [](Client kind) { return startTextClient(kind); });
}

TEST(Typing, ATextWithACharacterThatNoKeyTypesTypesNothingAndFails)
{
    TextClient client = startTextClient(Client::gtk);
    for (const std::string text : {"abc \u263A def", "\U0001F44D first", "last \u4E2D"}) {
        SCOPED_TRACE(text);
        Outcome typed = runHelper({"--type"}, text);
        EXPECT_EQ(typed.status, 1);
        EXPECT_TRUE(typed.out.starts_with("STATE ")) << typed.out;
        EXPECT_NE(typed.err.find("cannot type U+"), std::string::npos) << typed.err;
        EXPECT_EQ(receivedText(client), "");
    }
    // The next text is typed as usual.
    EXPECT_EQ(runHelper({"--type"}, "fine").status, 0);
    EXPECT_EQ(receivedText(client), "fine");
    stopTextClient(client);
}

TEST(Typing, ARunEndedByASignalLeavesNoKeyHeld)
{
    TextClient client = startTextClient(Client::foot);
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "SHIFTED CAPITALS {AND} BRACES! ";
    for (int ending : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(ending);
        Child helper = korvane_x11_test::startChild(KORVANE_HELPER_PATH, {"--type"});
        ASSERT_EQ(::write(helper.input, longText.data(), longText.size()), static_cast<ssize_t>(longText.size()));
        korvane_x11_test::closeInput(helper);
        // Killed once its first keys have arrived, in the middle of the text.
        EXPECT_TRUE(korvane_wayland_test::awaitCondition(
            [&] { return korvane_wayland_test::readFile(client.file).size() > client.consumed + 20; }));
        ::kill(helper.pid, ending);
        ::waitpid(helper.pid, nullptr, 0);
        helper.pid = -1;
        korvane_x11_test::stopChild(helper);

        expectNothingHeldAfterKill(client, longText);
    }
    stopTextClient(client);
}

TEST(Chords, PasteAndCopyGoThroughTheClipboard)
{
    // GTK 3 only, as under KWin and sway: under load Qt 5 repeated a key of the line
    // ("jummm...ps"), its release reaching Qt after Qt's own repeat delay.
    for (Client kind : {Client::gtk}) {
        SCOPED_TRACE(clientName(kind));
        TextClient client = startTextClient(kind);
        expectPasteAndCopy(client);
        stopTextClient(client);
    }
}

TEST(Chords, ARemoteDesktopClientGetsItsModifiersAsKeysOfTheirOwn)
{
    struct Stand {
        const char* bundle;
        const char* name;         // registered on the accessibility bus under this name
        const char* launchedFrom; // or started from this desktop entry
    };
    // The GTK 4 client stands in for GNOME Connections (by its program name) and for Remmina
    // (started from its desktop entry, as GNOME's shell starts it).
    for (const Stand& stand : {Stand{"gnome-connections", "gnome-connections", ""},
                               Stand{"org.remmina.Remmina", "", "/usr/share/applications/org.remmina.Remmina.desktop"}}) {
        SCOPED_TRACE(stand.bundle);
        TextClient client = startTextClient(Client::gtk4, {}, stand.name, stand.launchedFrom);
        const std::string remote = std::string("REMOTE ") + stand.bundle + "\nSTATE front=" + stand.bundle + "[" +
                                   std::to_string(client.child.pid) + "] ";
        ASSERT_EQ(std::system("wl-copy 'pasted into the remote desktop'"), 0);
        Outcome paste = runHelper({"--paste"});
        EXPECT_EQ(paste.status, 0) << paste.err;
        EXPECT_TRUE(paste.out.starts_with(remote)) << paste.out;
        EXPECT_EQ(receivedText(client), "pasted into the remote desktop");

        // Control, pressed on its own 40 ms before A, still holds for it: the text is selected
        // and the next letter replaces it.
        EXPECT_EQ(runHelper({"--type"}, "select all of this").status, 0);
        Outcome chord = runHelper({"--send-chord", "ctrl+a"});
        EXPECT_EQ(chord.status, 0) << chord.err;
        EXPECT_TRUE(chord.out.starts_with(remote)) << chord.out;
        EXPECT_EQ(runHelper({"--type"}, "x").status, 0);
        EXPECT_EQ(receivedText(client), "x");
        stopTextClient(client);
    }
}

TEST(Chords, ChordsAndStepsReachTheClient)
{
    TextClient client = startTextClient(Client::foot);
    // Shift+A types a capital; Control+U is cat's NAK; the pause step holds nothing down.
    Outcome chords = runHelper({"--send-chord", "shift+a", "sleep:50", "ctrl+u", "a", "shift+1"});
    EXPECT_EQ(chords.status, 0) << chords.err;
    EXPECT_EQ(receivedText(client), "A\x15" "a!");
    stopTextClient(client);
}

} // namespace
} // namespace korvane_gnome_test
