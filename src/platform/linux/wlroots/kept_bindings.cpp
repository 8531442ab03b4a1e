// The record is a small text file in XDG_RUNTIME_DIR (the user's own folder, mode 0700), one
// per compositor socket: a header line with the time, then one line per keycode with the
// characters in hexadecimal. It is written whole to a new file and renamed over the old one.
#include "platform/linux/wlroots/kept_bindings.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::wlroots {
namespace {

constexpr const char* HEADER = "korvane-kept-bindings 1";
// More lines than keycodes would be a record that is not ours.
constexpr std::size_t MAX_BINDINGS = HIGHEST_KEYCODE - LOWEST_KEYCODE + 1;
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;

std::optional<std::string> recordPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!runtime || !*runtime)
        return std::nullopt;
    std::string name = display && *display ? display : "wayland-0";
    // A display given as a path names its socket by its last part.
    if (std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    return std::string(runtime) + "/korvane-keys-" + name;
}

} // namespace

KeptBindings readKeptBindings()
{
    std::optional<std::string> path = recordPath();
    if (!path)
        return {};
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat status {};
    std::string bytes;
    // Only a regular file of this user's counts.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid() &&
        static_cast<std::size_t>(status.st_size) <= MAX_RECORD_BYTES) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            bytes.clear();
    }
    ::close(fd);
    std::istringstream lines(bytes);
    std::string header;
    KeptBindings kept;
    if (!std::getline(lines, header) || header.rfind(HEADER, 0) != 0)
        return {};
    std::istringstream time(header.substr(std::string(HEADER).size()));
    if (!(time >> kept.lastKeyMs))
        return {};
    std::string line;
    while (std::getline(lines, line) && kept.bindings.size() < MAX_BINDINGS) {
        std::istringstream fields(line);
        unsigned keycode = 0;
        if (!(fields >> keycode) || keycode < LOWEST_KEYCODE || keycode > HIGHEST_KEYCODE)
            return {};
        Binding binding{keycode, {}};
        std::string hex;
        while (fields >> hex && binding.characters.size() < 2) {
            char* end = nullptr;
            unsigned long character = std::strtoul(hex.c_str(), &end, 16);
            if (*end || character == 0 || character > 0x10FFFF)
                return {};
            binding.characters.push_back(static_cast<char32_t>(character));
        }
        if (binding.characters.empty())
            return {};
        kept.bindings.push_back(binding);
    }
    return kept;
}

void writeKeptBindings(const KeptBindings& kept)
{
    std::optional<std::string> path = recordPath();
    if (!path)
        return;
    std::ostringstream text;
    text << HEADER << ' ' << kept.lastKeyMs << '\n';
    for (const Binding& binding : kept.bindings) {
        text << binding.keycode;
        for (char32_t character : binding.characters)
            text << ' ' << std::hex << static_cast<std::uint32_t>(character) << std::dec;
        text << '\n';
    }
    const std::string bytes = text.str();
    const std::string fresh = *path + ".new";
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written || ::rename(fresh.c_str(), path->c_str()) != 0)
        ::unlink(fresh.c_str());
}

} // namespace platform::wlroots
