/*
 * Runs the guardian and returns its exit status when its argument stands alone; otherwise returns
 * nothing.
 */
#include "platform/internal_modes.h"

#include <string_view>

#include "platform/windows/guardian.h"

namespace platform {

std::optional<int> runInternalMode(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == windows::GUARDIAN_ARGUMENT)
        return windows::runGuardian();
    return std::nullopt;
}

} // namespace platform
