// The record is a small text file in XDG_RUNTIME_DIR (the user's own folder, mode 0700), one
// per compositor socket: a header line with the time, then one line per keycode with the
// characters in hexadecimal. It is written whole to a new file and renamed over the old one.
#include "platform/linux/wlroots/kept_bindings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/text_fields.h"

namespace platform::wlroots {
namespace {

// What a record's first line must start with, followed by the time; readKeptBindings returns an
// empty record for any other.
constexpr std::string_view HEADER = "korvane-kept-bindings 1";
// More lines than keycodes would be a record that is not ours.
constexpr std::size_t MAX_BINDINGS = HIGHEST_KEYCODE - LOWEST_KEYCODE + 1;
// Checked against the file's size before the buffer is allocated.
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;

// One file per compositor, as the bindings belong to one session: "/run/user/1000/wayland-1" as
// display gives "korvane-keys-wayland-1" in the runtime folder. Without a runtime folder there is
// no path, and then nothing is read or written.
std::optional<std::string> recordPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!runtime || !*runtime)
        return std::nullopt;
    // An unset or empty display counts as wayland-0, the name that libwayland falls back to.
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
    // O_NOFOLLOW makes the open fail when the name is a symbolic link.
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat status {};
    std::string bytes;
    // Only a regular file of this user's counts.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid() &&
        static_cast<std::size_t>(status.st_size) <= MAX_RECORD_BYTES) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        // A short read leaves nothing behind: the empty text fails the header check below, the
        // same way as a file that did not pass the tests above.
        if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            bytes.clear();
    }
    ::close(fd);
    std::string_view text = bytes;
    const std::size_t headerEnd = text.find('\n');
    // Without a newline the position is npos, and the header is then the whole text.
    std::string_view header = text.substr(0, headerEnd);
    KeptBindings kept;
    if (!header.starts_with(HEADER))
        return {};
    header.remove_prefix(HEADER.size());
    std::optional<std::uint64_t> lastKeyMs = linux_backend::fieldNumber<std::uint64_t>(linux_backend::nextField(header));
    if (!lastKeyMs)
        return {};
    kept.lastKeyMs = *lastKeyMs;
    // Cleared by the first bad line. The callback cannot stop the walk over the lines, so it skips
    // the later ones, and the bindings read before are dropped at the end.
    bool whole = true;
    const std::string_view rest = headerEnd == std::string_view::npos ? std::string_view() : text.substr(headerEnd + 1);
    linux_backend::forEachLine(rest, [&](std::string_view line) {
        if (!whole || kept.bindings.size() >= MAX_BINDINGS)
            return;
        std::optional<unsigned> keycode = linux_backend::fieldNumber<unsigned>(linux_backend::nextField(line));
        if (!keycode || *keycode < LOWEST_KEYCODE || *keycode > HIGHEST_KEYCODE) {
            whole = false;
            return;
        }
        Binding binding{*keycode, {}};
        // nextField takes the field off the front of the line, so each turn sees the next
        // character. At most two are kept for a keycode.
        for (std::string_view hex; !(hex = linux_backend::nextField(line)).empty() && binding.characters.size() < 2;) {
            std::optional<std::uint32_t> character = linux_backend::fieldNumber<std::uint32_t>(hex, 16);
            // Zero and numbers above the last Unicode code point are no characters.
            if (!character || *character == 0 || *character > 0x10FFFF) {
                whole = false;
                return;
            }
            binding.characters.push_back(static_cast<char32_t>(*character));
        }
        // A keycode alone binds nothing, so such a line spoils the record as well.
        if (binding.characters.empty()) {
            whole = false;
            return;
        }
        kept.bindings.push_back(binding);
    });
    if (!whole)
        return {};
    return kept;
}

void writeKeptBindings(const KeptBindings& kept)
{
    std::optional<std::string> path = recordPath();
    if (!path)
        return;
    std::string bytes = std::string(HEADER) + ' ' + std::to_string(kept.lastKeyMs) + '\n';
    for (const Binding& binding : kept.bindings) {
        bytes += std::to_string(binding.keycode);
        for (char32_t character : binding.characters) {
            // Eight hexadecimal digits hold any 32-bit value. to_chars writes no terminator; the
            // end it returns gives the length, so U+00E9 is written as "e9".
            char hex[8];
            bytes += ' ';
            bytes.append(hex, std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(character), 16).ptr);
        }
        bytes += '\n';
    }
    // In the same folder as the record, since rename works only within one file system. A reader
    // then finds either the old record or the new one, never a part.
    const std::string fresh = *path + ".new";
    // O_TRUNC empties a file that an earlier interrupted write may have left under this name.
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    // A short write counts as a failure: the new file is removed and the old record stays as it
    // was.
    if (!written || ::rename(fresh.c_str(), path->c_str()) != 0)
        ::unlink(fresh.c_str());
}

} // namespace platform::wlroots
