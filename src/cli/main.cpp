#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/dispatch.h"
#include "platform/internal_modes.h"
#include "platform/streams.h"

int main(int argc, char** argv)
{
    // First of all: a closed standard descriptor would otherwise be taken by the next file or
    // connection opened, and our output would be written into it.
    platform::prepareStandardStreams();
    // A process that the backend started from this executable for itself is no command run.
    if (std::optional<int> status = platform::runInternalMode(argc, argv))
        std::exit(*status);
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    // exit, not return: it flushes standard output and ends a run whose other thread is alive.
    std::exit(korvane::runCommand(arguments));
}
