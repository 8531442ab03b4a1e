#include "cli/dispatch.h"

#include <array>
#include <string>

#include "text/numbers.h"
#include "text/utf8.h"
#include "hotkeys/global_hotkeys.h"
#include "hotkeys/release_watcher.h"
#include "input/chord_sequences.h"
#include "input/chords.h"
#include "input/typing.h"
#include "inspect/frontmost.h"
#include "inspect/peer.h"
#include "inspect/window_spaces.h"
#include "keys/key_tables.h"
#include "layout/key_positions.h"
#include "platform/streams.h"

namespace korvane {
namespace {

using Arguments = std::span<const std::string_view>;

constexpr std::string_view USAGE =
    "usage: korvane-dictation-helper --paste|--copy|--type|--frontmost|--watch-release <accelerator>"
    "|--hotkeys <accelerator>...|--send-chord <accelerator|sleep:ms>...|--key-positions <character>..."
    "|--peer <client port> <server port>|--window-spaces <window number>\n";

// The build passes the project's version, so that it is written down in one place only.
constexpr std::string_view VERSION = KORVANE_VERSION;

std::int32_t fail(std::string_view message)
{
    std::string line(message);
    line.push_back('\n');
    platform::writeError(line);
    return 1;
}

std::int32_t runPaste(Arguments) { return postCommandChord(VK_V, true); }
std::int32_t runCopy(Arguments) { return postCommandChord(VK_C, false); }

std::int32_t runType(Arguments)
{
    // All input is read before anything else, so an untrusted run still drains its writer.
    platform::StandardInput read = platform::readStandardInput();
    // Part of a text must not be typed as if it were all of it.
    if (read.error)
        return fail("--type: cannot read standard input: " + *read.error);
    std::string input = std::move(read.bytes);
    if (!isValidUtf8(input))
        input.clear();
    return typeText(input);
}

std::int32_t runFrontmost(Arguments) { return printFrontmost(); }

std::int32_t runWatchRelease(Arguments rest)
{
    if (rest.empty())
        return fail("--watch-release needs an accelerator");
    return watchRelease(rest[0]);
}

std::int32_t runHotkeys(Arguments rest)
{
    if (rest.empty())
        return fail("--hotkeys needs at least one accelerator");
    return holdHotkeys(rest);
}

std::int32_t runSendChord(Arguments rest)
{
    if (rest.empty())
        return fail("--send-chord needs at least one accelerator");
    return sendChords(rest);
}

std::int32_t runKeyPositions(Arguments rest) { return printKeyPositions(rest); }

std::int32_t runPeer(Arguments rest)
{
    constexpr std::string_view message = "--peer needs a client port and a server port";
    if (rest.size() < 2)
        return fail(message);
    std::optional<std::uint16_t> clientPort = parsePort(rest[0]);
    if (!clientPort)
        return fail(message);
    std::optional<std::uint16_t> serverPort = parsePort(rest[1]);
    if (!serverPort)
        return fail(message);
    return printPeer(*clientPort, *serverPort);
}

std::int32_t runWindowSpaces(Arguments rest)
{
    std::optional<std::int64_t> window = rest.empty() ? std::nullopt : parseWindowNumber(rest[0]);
    if (!window)
        return fail("--window-spaces needs a window number");
    return printWindowSpaces(*window);
}

std::int32_t runVersion(Arguments)
{
    platform::printLine("korvane-dictation-helper " + std::string(VERSION));
    return 0;
}

// Prints the usage line where a reader asked for it: on standard output, with success.
std::int32_t runHelp(Arguments)
{
    platform::printLine(USAGE.substr(0, USAGE.size() - 1));
    return 0;
}

struct Command {
    std::string_view name;
    std::int32_t (*run)(Arguments rest);
};

// Tested in this order; the whole name must match, case-sensitively.
constexpr std::array<Command, 12> COMMANDS{{
    {"--paste", runPaste},
    {"--copy", runCopy},
    {"--type", runType},
    {"--frontmost", runFrontmost},
    {"--watch-release", runWatchRelease},
    {"--hotkeys", runHotkeys},
    {"--send-chord", runSendChord},
    {"--key-positions", runKeyPositions},
    {"--peer", runPeer},
    {"--window-spaces", runWindowSpaces},
    {"--version", runVersion},
    {"--help", runHelp},
}};

// Runs the command that the first argument names, after checking its arguments.
std::int32_t dispatch(std::span<const std::string_view> arguments)
{
    if (arguments.empty()) {
        platform::writeError(USAGE);
        return 1;
    }
    for (const Command& command : COMMANDS)
        if (command.name == arguments[0])
            return command.run(arguments.subspan(1));
    return fail("unknown command: " + std::string(arguments[0]));
}

} // namespace

std::int32_t runCommand(std::span<const std::string_view> arguments)
{
    platform::makeStdoutLineBuffered();
    const std::int32_t status = dispatch(arguments);
    // Output that did not reach the reader fails a run that would otherwise succeed; the
    // command has still done what cannot be undone (typed text stays typed).
    if (status == 0 && platform::standardOutputFailed())
        return 1;
    return status;
}

} // namespace korvane
