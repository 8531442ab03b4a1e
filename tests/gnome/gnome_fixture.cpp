#include "gnome_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "terminal_text.h"

namespace korvane_gnome_test {
namespace {

using korvane_wayland_test::awaitCondition;
using korvane_wayland_test::readFile;
using korvane_wayland_test::textBeforeF12;

struct SeatKeyboard : ::testing::Environment {
    Child child;
    void SetUp() override
    {
        const char* wanted = std::getenv("KORVANE_GNOME_SEAT_KEYBOARD");
        if (wanted && std::string(wanted) == "0")
            return;
        child = korvane_x11_test::startChild("/usr/bin/python3", {KORVANE_GNOME_TESTS_DIR "/seat_keyboard.py"});
        ASSERT_EQ(korvane_x11_test::readLine(child, 30000), "READY") << "the user's keyboard did not start";
    }
    void TearDown() override
    {
        if (child.pid < 0)
            return;
        korvane_x11_test::closeInput(child);
        korvane_x11_test::stopChild(child);
    }
};

SeatKeyboard* const seatKeyboard = static_cast<SeatKeyboard*>(::testing::AddGlobalTestEnvironment(new SeatKeyboard));

} // namespace

const char* clientName(Client client)
{
    switch (client) {
    case Client::foot: return "foot";
    case Client::gtk: return "gtk";
    case Client::qt: return "qt";
    case Client::xterm: return "xterm";
    case Client::gtk4: return "gtk4";
    }
    return "?";
}

TextClient startTextClient(Client kind, const std::string& clipboard, const std::string& name,
                           const std::string& launchedFrom)
{
    TextClient client;
    client.kind = kind;
    if (kind == Client::foot || kind == Client::xterm) {
        char path[] = "/tmp/korvane-terminal-XXXXXX";
        int fd = ::mkstemp(path);
        if (fd >= 0)
            ::close(fd);
        client.file = path;
        std::string script = "stty raw -echo && printf R > " + client.file + ".ready && exec cat > " + client.file;
        if (kind == Client::foot)
            client.child = korvane_x11_test::startChild("/usr/bin/foot", {"sh", "-c", script});
        else
            client.child = korvane_x11_test::startChild("/usr/bin/xterm", {"-u8", "-e", "sh", "-c", script});
        EXPECT_TRUE(awaitCondition([&] { return readFile(client.file + ".ready") == "R"; })) << clientName(kind) << " did not start";
        std::remove((client.file + ".ready").c_str());
        // mutter focuses a new window when it maps it: the first F12 arrives once it has.
        EXPECT_EQ(receivedText(client), "") << clientName(kind) << " did not get the focus";
        return client;
    }
    // NO_AT_BRIDGE=0: the GTK client turns GTK's accessibility off unless told otherwise.
    const char* script = kind == Client::gtk    ? KORVANE_X11_TESTS_DIR "/gtk_client.py"
                         : kind == Client::gtk4 ? KORVANE_GNOME_TESTS_DIR "/gtk4_client.py"
                                                : KORVANE_X11_TESTS_DIR "/qt_client.py";
    std::vector<std::string> arguments{kind == Client::qt ? "QT_QPA_PLATFORM=wayland" : "GDK_BACKEND=wayland",
                                       "NO_AT_BRIDGE=0", "/usr/bin/python3", script};
    if (!clipboard.empty())
        arguments.insert(arguments.end(), {"--clipboard", clipboard});
    if (!name.empty())
        arguments.insert(arguments.end(), {"--name", name});
    if (launchedFrom.empty()) {
        client.child = korvane_x11_test::startChild("/usr/bin/env", arguments);
    } else {
        // GLib's launcher names the entry and the process it started, which keeps its id.
        std::string command = "GIO_LAUNCHED_DESKTOP_FILE=" + launchedFrom + " GIO_LAUNCHED_DESKTOP_FILE_PID=$$ exec env";
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        client.child = korvane_x11_test::startChild("/bin/sh", {"-c", command});
    }
    std::optional<std::string> line = korvane_x11_test::readLine(client.child, 30000);
    EXPECT_TRUE(line && line->starts_with("READY ")) << clientName(kind) << " did not start with the focus";
    return client;
}

std::optional<std::string> receivedText(TextClient& client)
{
    Outcome f12 = runHelper({"--send-chord", "f12"});
    EXPECT_EQ(f12.status, 0) << f12.err;
    if (client.kind == Client::foot || client.kind == Client::xterm)
        return textBeforeF12(client.file, client.consumed);
    while (std::optional<std::string> line = korvane_x11_test::readLine(client.child, 15000))
        if (line->starts_with("TEXT "))
            return korvane_x11_test::unhex(line->substr(5));
    return std::nullopt;
}

void stopTextClient(TextClient& client)
{
    korvane_x11_test::stopChild(client.child);
    if (!client.file.empty())
        std::remove(client.file.c_str());
}

std::string shownText(const std::string& text, Client client)
{
    const bool terminal = client == Client::foot || client == Client::xterm;
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        bool lineBreak = text[i] == '\r' || text[i] == '\n';
        shown.push_back(lineBreak ? (terminal ? '\r' : '\n') : text[i]);
    }
    return shown;
}

void pressUsersKey(int evdevCode, bool down)
{
    const std::string line = std::string(down ? "press " : "release ") + std::to_string(evdevCode) + "\n";
    ASSERT_EQ(::write(seatKeyboard->child.input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_EQ(korvane_x11_test::readLine(seatKeyboard->child, 10000), "DONE");
}

std::string clipboardText()
{
    std::string copied;
    if (FILE* pipe = ::popen("wl-paste --no-newline", "r")) {
        char buffer[256];
        while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
            copied.append(buffer, count);
        ::pclose(pipe);
    }
    return copied;
}

} // namespace korvane_gnome_test
