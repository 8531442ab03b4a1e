// Typing, chords and the clipboard through the virtual keyboard of headless sway, into real
// clients: foot, GTK 3 and Qt 5 as Wayland clients, xterm through Xwayland.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "long_line.h"
#include "wayland_fixture.h"

namespace korvane_wayland_test {
namespace {

// Appends the character as UTF-8.
void appendUtf8(std::string& text, char32_t character)
{
    if (character < 0x80) {
        text.push_back(static_cast<char>(character));
    } else if (character < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (character >> 6)));
        text.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else if (character < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (character >> 12)));
        text.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (character >> 18)));
        text.push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
}

// More distinct characters than the spare keycodes of one keymap hold: bound in turns.
std::string manyDistinctCharacters()
{
    std::string text;
    for (char32_t character = 0x4E00; character < 0x4E00 + 420; ++character)
        appendUtf8(text, character);
    return text;
}

struct Text {
    const char* name;
    std::string text;
};

const std::vector<Text>& texts()
{
    static const std::vector<Text> all = {
        {"plain", "Hello, world. 0123456789 !@#$%^&*()_+-=[]{};':\",./<>?`~|\\"},
        {"accents", "Café crème, naïve façade — Ünïcödé ß Œ ø Å."},
        {"cyrillic", "Привет, мир! Съешь же ещё этих мягких булок. ЁЖИК"},
        {"cjk", "日本語のテキスト、中文字符，한국어 문장."},
        {"emoji", "👍🏽 🇩🇪 👩‍💻 😀🎉"},
        {"combining", "e\xcc\x81 a\xcc\x88 n\xcc\x83 \xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7"},
        {"lines and tabs", "one\ntwo\r\nthree\tfour\rfive"},
        {"hundreds of distinct characters", manyDistinctCharacters()},
    };
    return all;
}

struct ClientTyping : ::testing::TestWithParam<Client> {};

TEST_P(ClientTyping, EveryTextArrivesExactlyInARow)
{
    const Client kind = GetParam();
    TextClient client = startTextClient(kind);
    for (const Text& text : texts()) {
        SCOPED_TRACE(text.name);
        Outcome typed = runHelper({"--type"}, text.text);
        EXPECT_EQ(typed.status, 0) << typed.err;
        EXPECT_TRUE(typed.out.starts_with("STATE ") && typed.out.find("trusted=1") != std::string::npos) << typed.out;
        EXPECT_EQ(receivedText(client), shownText(text.text, kind));
    }
    stopTextClient(client);
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientTyping, ::testing::Values(Client::foot, Client::gtk, Client::qt, Client::xterm),
                         [](const ::testing::TestParamInfo<Client>& param) { return std::string(clientName(param.param)); });

TEST(Typing, ALongLineArrivesWholeAndTheClientLives)
{
    expectLongLineArrives({Client::gtk}, [](Client kind) { return startTextClient(kind); });
}

// On a seat with no keyboard of its own, the helper's keyboard is what gives it one: clients
// make their keyboard objects only once they hear of it, and a key sent before is lost. Every
// run starts so, since the seat loses the keyboard again when a run ends.
TEST(Typing, OnASeatWithoutAKeyboardTheFirstCharacterArrives)
{
    takeUsersKeyboardOff();
    for (Client kind : {Client::foot, Client::gtk, Client::qt, Client::xterm}) {
        SCOPED_TRACE(clientName(kind));
        TextClient client = startTextClient(kind);
        for (const char* text : {"abc", "Привет", "xyz"}) {
            Outcome typed = runHelper({"--type"}, text);
            EXPECT_EQ(typed.status, 0) << typed.err;
            EXPECT_EQ(receivedText(client), std::string(text));
        }
        stopTextClient(client);
    }
    putUsersKeyboardBack();
}

TEST(Typing, AKilledRunLeavesNothingHeld)
{
    TextClient client = startTextClient(Client::foot);
    // Capitals and symbols need Shift, so a run killed at any point may be killed with it down.
    std::string longText;
    while (longText.size() < 6000)
        longText += "AbC!dE@fG#";
    Child helper = korvane_x11_test::startChild(KORVANE_HELPER_PATH, {"--type"});
    ASSERT_EQ(::write(helper.input, longText.data(), longText.size()), static_cast<ssize_t>(longText.size()));
    korvane_x11_test::closeInput(helper);
    // Killed once the client shows that typing has begun.
    for (int i = 0; i < 3000; ++i) {
        if (std::FILE* file = std::fopen(client.file.c_str(), "rb")) {
            std::fseek(file, 0, SEEK_END);
            long size = std::ftell(file);
            std::fclose(file);
            if (size > 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(helper.pid, SIGKILL);
    korvane_x11_test::stopChild(helper);

    expectNothingHeldAfterKill(client, longText);
    stopTextClient(client);
}

TEST(Chords, PasteAndCopyGoThroughTheClipboard)
{
    for (Client kind : {Client::gtk, Client::qt}) {
        SCOPED_TRACE(clientName(kind));
        TextClient client = startTextClient(kind);
        expectPasteAndCopy(client);
        stopTextClient(client);
    }
}

TEST(Chords, ARemoteDesktopClientIsKnownByItsAppIdAndGetsSpacedChords)
{
    // foot under Remmina's app id: the helper knows the client by its app id alone.
    TextClient client = startTextClient(Client::foot, {}, "org.remmina.Remmina");
    const std::string remote = "REMOTE org.remmina.Remmina\nSTATE front=org.remmina.Remmina[" + std::to_string(client.child.pid) + "] ";

    Outcome paste = runHelper({"--paste"});
    EXPECT_EQ(paste.status, 0) << paste.err;
    EXPECT_TRUE(paste.out.starts_with(remote)) << paste.out;
    // Control, pressed on its own before V, still holds for it: cat reads Control+V's SYN.
    EXPECT_EQ(receivedText(client), "\x16");

    // foot pastes the clipboard on Control+Shift+V, with both modifiers held by the time V comes.
    ASSERT_EQ(std::system("wl-copy 'pasted into the remote desktop'"), 0);
    Outcome chord = runHelper({"--send-chord", "ctrl+shift+v"});
    EXPECT_EQ(chord.status, 0) << chord.err;
    EXPECT_TRUE(chord.out.starts_with(remote)) << chord.out;
    EXPECT_EQ(receivedText(client), "pasted into the remote desktop");
    stopTextClient(client);
}

TEST(Chords, ShortcutsFindTheirLettersOnALayoutWithoutLatinLetters)
{
    // The user's layout is Russian alone: Control+A must still be Control with the symbol a.
    TextClient client = startTextClient(Client::gtk);
    EXPECT_EQ(runHelper({"--type"}, "select all of this").status, 0);
    Child helper = korvane_x11_test::startChild("/usr/bin/env", {"XKB_DEFAULT_LAYOUT=ru", KORVANE_HELPER_PATH, "--send-chord", "ctrl+a"});
    EXPECT_EQ(korvane_x11_test::finishChild(helper).status, 0);
    EXPECT_EQ(runHelper({"--type"}, "replaced").status, 0);
    EXPECT_EQ(receivedText(client), "replaced");
    stopTextClient(client);
}

} // namespace
} // namespace korvane_wayland_test
