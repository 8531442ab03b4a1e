/*
 * Runs the guardian when the arguments ask for it, and hands back its exit status.
 */
#include "platform/internal_modes.h"

#include <string_view>

#include "platform/macos/guardian.h"

namespace platform {

std::optional<int> runInternalMode(int argc, char** argv)
{
    // The count includes the program's name: with any further argument, no guardian starts.
    if (argc == 2 && std::string_view(argv[1]) == macos::GUARDIAN_ARGUMENT)
        return macos::runGuardian();
    return std::nullopt;
}

} // namespace platform
