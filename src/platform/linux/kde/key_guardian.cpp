#include "platform/linux/kde/key_guardian.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform::kde {
namespace {

// The guardian's end of the socket pair, moved here before every other descriptor is closed.
constexpr int GUARDIAN_SOCKET_FD = 3;
// The most keys one record tells: a record is the whole set, so every write stands alone.
constexpr std::size_t MOST_KEYS = 128;
// The requests the guardian writes, by number: wl_display.sync and get_registry,
// wl_registry.bind, org_kde_kwin_fake_input.authenticate and keyboard_key.
constexpr std::uint32_t DISPLAY_SYNC = 0;
constexpr std::uint32_t DISPLAY_GET_REGISTRY = 1;
constexpr std::uint32_t REGISTRY_BIND = 0;
constexpr std::uint32_t FAKE_INPUT_AUTHENTICATE = 0;
constexpr std::uint32_t FAKE_INPUT_KEYBOARD_KEY = 10;
constexpr std::uint32_t FAKE_INPUT_VERSION = 4;
// The objects of its connection: the display, then what it makes.
constexpr std::uint32_t DISPLAY_OBJECT = 1;
constexpr std::uint32_t REGISTRY_OBJECT = 2;
constexpr std::uint32_t DEVICE_OBJECT = 3;
constexpr std::uint32_t CALLBACK_OBJECT = 4;
// How long the guardian waits for KWin to have handled the releases.
constexpr int GUARDIAN_WAIT_LIMIT_MS = 30000;

// Signals whose default action ends the process: the guardian outlives them (a Control+C to the
// terminal's process group reaches it too) and ends by itself once it has let go.
constexpr std::array ENDING_SIGNALS = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE,
                                       SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR, SIGALRM};

// -1 before the first record; -2 when the guardian could not be started.
int guardianSocket = -1;

// One request in the wire format: the object, the size and number, the arguments.
struct Request {
    std::vector<std::uint32_t> words;
    Request(std::uint32_t object, std::uint32_t opcode) : words{object, opcode} {}
    Request& word(std::uint32_t value)
    {
        words.push_back(value);
        return *this;
    }
    Request& text(const char* value)
    {
        const std::size_t length = std::strlen(value) + 1;
        words.push_back(static_cast<std::uint32_t>(length));
        std::vector<std::uint32_t> padded((length + 3) / 4, 0);
        std::memcpy(padded.data(), value, length);
        words.insert(words.end(), padded.begin(), padded.end());
        return *this;
    }
    void appendTo(std::vector<std::uint32_t>& out)
    {
        words[1] |= static_cast<std::uint32_t>(words.size() * 4) << 16;
        out.insert(out.end(), words.begin(), words.end());
    }
};

// Lets go of the keys on a connection of its own: KWin keeps the keys of the dead helper's
// device down, and takes releases from any device (it keeps one keyboard state). The guardian
// is the helper's own executable, so KWin trusts it with fake input too.
void letGo(const sockaddr_un& kwin, std::uint32_t fakeInputName, const std::vector<std::uint16_t>& held)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&kwin), sizeof kwin) != 0)
        return;
    std::vector<std::uint32_t> words;
    Request(DISPLAY_OBJECT, DISPLAY_GET_REGISTRY).word(REGISTRY_OBJECT).appendTo(words);
    Request(REGISTRY_OBJECT, REGISTRY_BIND)
        .word(fakeInputName)
        .text("org_kde_kwin_fake_input")
        .word(FAKE_INPUT_VERSION)
        .word(DEVICE_OBJECT)
        .appendTo(words);
    Request(DEVICE_OBJECT, FAKE_INPUT_AUTHENTICATE).text("korvane-dictation-helper").text("lets go of keys").appendTo(words);
    for (std::uint16_t code : held)
        Request(DEVICE_OBJECT, FAKE_INPUT_KEYBOARD_KEY).word(code).word(0).appendTo(words);
    Request(DISPLAY_OBJECT, DISPLAY_SYNC).word(CALLBACK_OBJECT).appendTo(words);
    const auto* bytes = reinterpret_cast<const char*>(words.data());
    std::size_t left = words.size() * sizeof(std::uint32_t);
    while (left > 0) {
        ssize_t written = ::write(fd, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ::close(fd);
            return;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    // KWin has handled the releases once the sync's callback is done; its events come in order,
    // so the guardian reads until one of them is for the callback.
    std::vector<char> events;
    char buffer[4096];
    for (;;) {
        pollfd descriptor{fd, POLLIN, 0};
        if (::poll(&descriptor, 1, GUARDIAN_WAIT_LIMIT_MS) <= 0)
            break;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        events.insert(events.end(), buffer, buffer + got);
        bool done = false;
        std::size_t at = 0;
        while (events.size() - at >= 8) {
            std::uint32_t header[2];
            std::memcpy(header, events.data() + at, sizeof header);
            const std::size_t size = header[1] >> 16;
            if (size < 8 || events.size() - at < size)
                break;
            done = done || header[0] == CALLBACK_OBJECT;
            at += size;
        }
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(at));
        if (done)
            break;
    }
    ::close(fd);
}

[[noreturn]] void runGuardian(const sockaddr_un& kwin, std::uint32_t fakeInputName)
{
    std::vector<std::uint16_t> held;
    std::array<std::uint16_t, MOST_KEYS + 1> record{};
    for (;;) {
        ssize_t got = ::recv(GUARDIAN_SOCKET_FD, record.data(), sizeof record, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // The first word counts the keys: an empty set is a record too, not the end.
        const std::size_t words = static_cast<std::size_t>(got) / sizeof(std::uint16_t);
        const std::size_t count = words > 0 && record[0] < words ? record[0] : words - 1;
        held.assign(record.begin() + 1, record.begin() + 1 + static_cast<std::ptrdiff_t>(count));
    }
    // The helper is gone.
    if (!held.empty())
        letGo(kwin, fakeInputName, held);
    ::_exit(0);
}

// Forks the guardian with one end of a socket pair; the helper keeps the other end.
bool start(int kwinFd, std::uint32_t fakeInputName)
{
    // Where KWin listens: the address of the helper's own connection's other end.
    sockaddr_un kwin{};
    socklen_t length = sizeof kwin;
    if (::getpeername(kwinFd, reinterpret_cast<sockaddr*>(&kwin), &length) != 0 || kwin.sun_family != AF_UNIX)
        return false;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (pid == 0) {
        for (int signal : ENDING_SIGNALS)
            ::signal(signal, SIG_IGN);
        if (::dup2(ends[1], GUARDIAN_SOCKET_FD) < 0)
            ::_exit(1);
        // Nothing else of the helper's: a reader of its output must not wait for the guardian.
        int nothing = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(nothing, fd);
        ::close_range(GUARDIAN_SOCKET_FD + 1, ~0u, 0);
        runGuardian(kwin, fakeInputName);
    }
    ::close(ends[1]);
    guardianSocket = ends[0];
    return true;
}

} // namespace

bool guardKeys(int fd, std::uint32_t fakeInputName, std::span<const std::uint16_t> mayBeDown)
{
    if (guardianSocket == -2)
        return false;
    if (guardianSocket == -1 && !start(fd, fakeInputName)) {
        guardianSocket = -2;
        return false;
    }
    std::array<std::uint16_t, MOST_KEYS> record{};
    const std::size_t count = mayBeDown.size() < MOST_KEYS - 1 ? mayBeDown.size() : MOST_KEYS - 1;
    record[0] = static_cast<std::uint16_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        record[i + 1] = mayBeDown[i];
    return ::send(guardianSocket, record.data(), (count + 1) * sizeof(std::uint16_t), MSG_NOSIGNAL) >= 0;
}

} // namespace platform::kde
