// The reports under headless mutter: the frontmost application and the STATE line from the
// accessibility bus, the layout in effect from GNOME's input sources, and what GNOME does not
// tell a client; and the first keys on a seat that has no keyboard but the helper's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gnome_fixture.h"
#include "terminal_text.h"

namespace korvane_gnome_test {
namespace {

struct Named {
    Client kind;
    const char* name;  // the application's name on the accessibility bus
    const char* title;
};

TEST(Reports, FrontmostAndTheStateLineNameTheToolkitClients)
{
    for (const Named& named : {Named{Client::gtk, "gtk_client.py", "Korvane GTK client"},
                               Named{Client::gtk4, "gtk4_client.py", "Korvane GTK 4 client"},
                               Named{Client::qt, "qt_client.py", "Korvane Qt client"}}) {
        SCOPED_TRACE(clientName(named.kind));
        TextClient client = startTextClient(named.kind);
        const std::string pid = std::to_string(client.child.pid);
        const std::string executable = std::filesystem::canonical("/usr/bin/python3").string();

        // The toolkit joins the accessibility bus on its own time after its window has the focus,
        // and each of the helper's questions there is bounded (0.25 s): ask until it is known.
        EXPECT_TRUE(korvane_wayland_test::awaitCondition([] { return runHelper({"--frontmost"}).status == 0; }))
            << clientName(named.kind) << " never became known on the accessibility bus";
        Outcome front = runHelper({"--frontmost"});
        EXPECT_EQ(front.status, 0) << front.err;
        EXPECT_EQ(front.out, std::string("NAME ") + named.name + "\nBUNDLE " + named.name + "\nPATH " + executable +
                                 "\nTITLE " + named.title + "\n");

        Outcome typed = runHelper({"--type"}, "x");
        EXPECT_EQ(typed.status, 0) << typed.err;
        const std::string reference = std::string(named.name) + "[" + pid + "]";
        EXPECT_EQ(typed.out, "STATE front=" + reference + " focus=" + reference + " topWindow=" + reference +
                                 " secureInput=off input=xkb:us vKey=\"v\" held=? trusted=1 postAccess=1\n");
        EXPECT_EQ(receivedText(client), "x");
        stopTextClient(client);
    }
}

TEST(Reports, AnApplicationThatTheAccessibilityBusDoesNotKnowIsNotNamed)
{
    // xterm, an X client through Xwayland, does not register with the accessibility bus.
    TextClient client = startTextClient(Client::xterm);
    Outcome front = runHelper({"--frontmost"});
    EXPECT_EQ(front.status, 1);
    EXPECT_EQ(front.out, "");
    EXPECT_NE(front.err.find("accessibility bus"), std::string::npos) << front.err;

    Outcome typed = runHelper({"--type"}, "x");
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_TRUE(typed.out.starts_with("STATE front=none focus=error(-25212) topWindow=none ")) << typed.out;
    EXPECT_EQ(receivedText(client), "x");
    stopTextClient(client);
}

TEST(Reports, WhatGnomeTellsNoClientIsRefusedWithAReason)
{
    Outcome spaces = runHelper({"--window-spaces", "1"});
    EXPECT_EQ(spaces.status, 1);
    EXPECT_EQ(spaces.out, "");
    EXPECT_EQ(spaces.err, "GNOME shows its workspaces to no client on Wayland\n");

    Outcome release = runHelper({"--watch-release", "ctrl+space"});
    EXPECT_EQ(release.status, 1);
    EXPECT_EQ(release.out, "");
    EXPECT_NE(release.err.find("GNOME tells no client which keys are held"), std::string::npos) << release.err;

    Outcome hotKeys = runHelper({"--hotkeys", "ctrl+k", "alt+space"});
    EXPECT_EQ(hotKeys.status, 0) << hotKeys.err;
    EXPECT_EQ(hotKeys.out, "FAILED 0\nFAILED 1\nREADY\n");
}

// The fixture's layouts are us,ru with the option that switches groups on Alt+Shift.
TEST(SecondGroup, TheGroupInEffectIsTypedAndReported)
{
    TextClient client = startTextClient(Client::gtk);
    // The user switches to Russian: the key locks the second group, and GNOME's shell puts the
    // source first in its most-recently-used list.
    pressUsersKey(56, true);
    pressUsersKey(42, true);
    pressUsersKey(42, false);
    pressUsersKey(56, false);
    ASSERT_EQ(std::system("gsettings set org.gnome.desktop.input-sources mru-sources \"[('xkb', 'ru'), ('xkb', 'us')]\""), 0);

    const std::string russian = "Привет, мир! Съешь же ещё этих булок. ЁЖИК 123";
    Outcome typed = runHelper({"--type"}, russian);
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_NE(typed.out.find(" input=xkb:ru vKey=\"м\" "), std::string::npos) << typed.out;
    EXPECT_EQ(receivedText(client), russian);

    // Latin letters are on no key of the group in effect: nothing is typed.
    Outcome latin = runHelper({"--type"}, "мир and more");
    EXPECT_EQ(latin.status, 1);
    EXPECT_NE(latin.err.find("cannot type U+0061"), std::string::npos) << latin.err;
    EXPECT_EQ(receivedText(client), "");

    // Shortcuts still work: Control+V by the V key's position.
    ASSERT_EQ(std::system("wl-copy 'вставка'"), 0);
    Outcome paste = runHelper({"--paste"});
    EXPECT_EQ(paste.status, 0) << paste.err;
    EXPECT_EQ(receivedText(client), "вставка");

    // The key positions follow the group in effect too.
    Outcome positions = runHelper({"--key-positions", "м"});
    EXPECT_EQ(positions.status, 0) << positions.err;
    EXPECT_EQ(positions.out, "м v\n");
    stopTextClient(client);
}

// Each run's session brings the seat's only keyboard, and mutter adds it at the session's
// first key: the clients make their keyboard objects only then.
TEST(SeatWithoutKeyboard, NoRunLosesItsFirstKeys)
{
    for (Client kind : {Client::foot, Client::qt, Client::xterm}) {
        SCOPED_TRACE(clientName(kind));
        TextClient client = startTextClient(kind);
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE(run);
            Outcome typed = runHelper({"--type"}, "abc");
            EXPECT_EQ(typed.status, 0) << typed.err;
            EXPECT_EQ(receivedText(client), "abc");
        }
        stopTextClient(client);
    }
}

} // namespace
} // namespace korvane_gnome_test
