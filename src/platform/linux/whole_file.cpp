/*
 * Reads a whole file into a string with bare system calls: the path form only opens, and the
 * descriptor form reads, closes and reports failure for both.
 */
#include "platform/linux/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform::linux_backend {
namespace {

// /proc files report a size of 0, so the buffer grows as reads fill it.
constexpr std::size_t FIRST_READ_BYTES = 16 * 1024;

} // namespace

std::optional<std::string> readWholeFile(const char* path) { return readWholeDescriptor(open(path, O_RDONLY | O_CLOEXEC)); }

std::optional<std::string> readWholeDescriptor(int fd)
{
    // A failed open in readWholeFile arrives here as -1.
    if (fd < 0)
        return std::nullopt;
    std::string text(FIRST_READ_BYTES, '\0');
    std::size_t used = 0;
    while (true) {
        // A full buffer would make the next read ask for 0 bytes, and its 0 would pass for the end
        // of the file; so at 16384 bytes used, the size becomes 32768.
        if (used == text.size())
            text.resize(text.size() * 2);
        ssize_t got = read(fd, text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    close(fd);
    // Cuts the zero filler past the last byte read; an empty file gives an empty string, not
    // nullopt.
    text.resize(used);
    return text;
}

} // namespace platform::linux_backend
