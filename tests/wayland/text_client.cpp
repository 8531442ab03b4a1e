/*
 * Starts terminals that record their input, asks clients for what they received, and runs the
 * checks that several compositors' tests share. Each report is requested by an F12 sent through
 * the helper, then read from the terminal's file or the client's output. Tests start a client,
 * give it the focus, alternate typing with reports and stop it at the end.
 */
#include "text_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "terminal_text.h"

namespace korvane_wayland_test {
namespace {

bool isTerminal(Client kind) { return kind == Client::foot || kind == Client::xterm; }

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

TextClient startTerminal(Client kind, const std::vector<std::string>& footOptions)
{
    TextClient client;
    client.kind = kind;
    char path[] = "/tmp/korvane-terminal-XXXXXX";
    // Creates the file under a unique name, written back into path; only the name is needed, as
    // the shell opens the file itself.
    int fd = ::mkstemp(path);
    if (fd >= 0)
        ::close(fd);
    client.file = path;
    // Raw mode comes before the ready mark, so that no input is echoed, held back until a line
    // ends or changed by the terminal driver. With exec, cat takes the shell's place.
    std::string script = "stty raw -echo && printf R > " + client.file + ".ready && exec cat > " + client.file;
    if (kind == Client::foot) {
        std::vector<std::string> arguments = footOptions;
        arguments.insert(arguments.end(), {"sh", "-c", script});
        client.child = korvane_x11_test::startChild("/usr/bin/foot", arguments);
    } else {
        client.child = korvane_x11_test::startChild("/usr/bin/xterm", {"-u8", "-e", "sh", "-c", script});
    }
    // The content is compared, not just the file's existence, because the shell creates the file
    // before printf fills it. A failure is recorded but the client is still returned, so the
    // caller can stop it.
    EXPECT_TRUE(awaitCondition([&] { return readFile(client.file + ".ready") == "R"; })) << clientName(kind) << " did not start";
    std::remove((client.file + ".ready").c_str());
    return client;
}

std::optional<std::string> receivedText(TextClient& client)
{
    Outcome f12 = runHelper({"--send-chord", "f12"});
    EXPECT_EQ(f12.status, 0) << f12.err;
    return receivedBeforeF12(client.child, isTerminal(client.kind), client.file, client.consumed);
}

void stopTextClient(TextClient& client) { stopClient(client.child, client.file); }

std::string shownText(const std::string& text, Client client)
{
    const bool terminal = isTerminal(client);
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The carriage return of a pair is dropped and its line feed becomes the break:
        // "two\r\nthree" gives "two\rthree" for a terminal and "two\nthree" for the others.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        bool lineBreak = text[i] == '\r' || text[i] == '\n';
        shown.push_back(lineBreak ? (terminal ? '\r' : '\n') : text[i]);
    }
    return shown;
}

void expectPasteAndCopy(TextClient& client)
{
    // wl-copy stays to serve the clipboard until another owner takes it.
    ASSERT_EQ(std::system("wl-copy 'pasted from the clipboard'"), 0);
    Outcome paste = runHelper({"--paste"});
    EXPECT_EQ(paste.status, 0) << paste.err;
    EXPECT_EQ(receivedText(client), "pasted from the clipboard");

    // The typed text must be the client's whole content by now, since Control+A selects everything
    // and the copy is compared with these words alone.
    EXPECT_EQ(runHelper({"--type"}, "copy me").status, 0);
    EXPECT_EQ(runHelper({"--send-chord", "ctrl+a"}).status, 0);
    EXPECT_EQ(runHelper({"--copy"}).status, 0);
    EXPECT_EQ(clipboardText(), "copy me");
    // Takes the report of the typed text and drops it, so that the next caller does not get it.
    receivedText(client);
}

void expectNothingHeldAfterKill(TextClient& client, const std::string& longText)
{
    const std::string plain = "plain text";
    EXPECT_EQ(runHelper({"--type"}, plain).status, 0);
    std::optional<std::string> received = receivedText(client);
    ASSERT_TRUE(received.has_value());
    ASSERT_TRUE(received->ends_with(plain)) << *received;
    // The check above ensures that the subtraction cannot wrap. If "AbC!plain text" arrived,
    // before is "AbC!", which must be a start of the long text and shorter than it.
    std::string before = received->substr(0, received->size() - plain.size());
    EXPECT_TRUE(longText.starts_with(before)) << before;
    EXPECT_LT(before.size(), longText.size()) << "the run was not killed while typing";
}

} // namespace korvane_wayland_test
