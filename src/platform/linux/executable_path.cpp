/*
 * Finds a process's executable by reading its /proc link.
 */
#include "platform/linux/executable_path.h"

#include <climits>
#include <unistd.h>

namespace platform::linux_backend {

std::optional<std::string> executablePath(Pid pid)
{
    char path[PATH_MAX];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
    // truncated and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
        return std::nullopt;
    return std::string(path, static_cast<std::size_t>(length));
}

} // namespace platform::linux_backend
