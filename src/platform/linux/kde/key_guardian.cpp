#include "platform/linux/kde/key_guardian.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform::kde {
namespace {

// The guardian's descriptors, moved here before every other one is closed.
constexpr int GUARDIAN_SOCKET_FD = 3;
constexpr int GUARDIAN_KWIN_FD = 4;
// The most keys one record tells: a record is the whole set, so every write stands alone.
constexpr std::size_t MOST_KEYS = 128;
// org_kde_kwin_fake_input.keyboard_key: its request number, and the size of the message (the
// object, size and number, the key, the state).
constexpr std::uint32_t KEYBOARD_KEY_OPCODE = 10;
constexpr std::uint32_t KEYBOARD_KEY_SIZE = 16;

// Signals whose default action ends the process: the guardian outlives them (a Control+C to the
// terminal's process group reaches it too) and ends by itself once it has let go.
constexpr std::array ENDING_SIGNALS = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE,
                                       SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR, SIGALRM};

// -1 before the first record; -2 when the guardian could not be started.
int guardianSocket = -1;

// Writes the releases on the shared connection. KWin reads them as the dead helper's own
// requests, in order after everything it sent.
void letGo(std::uint32_t device, const std::vector<std::uint16_t>& held)
{
    std::vector<std::uint32_t> words;
    for (std::uint16_t code : held)
        words.insert(words.end(), {device, (KEYBOARD_KEY_SIZE << 16) | KEYBOARD_KEY_OPCODE, code, 0u});
    const auto* bytes = reinterpret_cast<const char*>(words.data());
    std::size_t left = words.size() * sizeof(std::uint32_t);
    while (left > 0) {
        ssize_t written = ::write(GUARDIAN_KWIN_FD, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

[[noreturn]] void runGuardian(std::uint32_t device)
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
        letGo(device, held);
    ::_exit(0);
}

// Forks the guardian with one end of a socket pair and the connection to KWin; the helper keeps
// the other end.
bool start(int kwinFd, std::uint32_t device)
{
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
        // Above every descriptor the two moves could land on, then into place.
        int socketCopy = ::fcntl(ends[1], F_DUPFD, 16);
        int kwinCopy = ::fcntl(kwinFd, F_DUPFD, 16);
        if (socketCopy < 0 || kwinCopy < 0 || ::dup2(socketCopy, GUARDIAN_SOCKET_FD) < 0 ||
            ::dup2(kwinCopy, GUARDIAN_KWIN_FD) < 0)
            ::_exit(1);
        // Nothing else of the helper's: a reader of its output must not wait for the guardian.
        int nothing = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(nothing, fd);
        ::close_range(GUARDIAN_KWIN_FD + 1, ~0u, 0);
        runGuardian(device);
    }
    ::close(ends[1]);
    guardianSocket = ends[0];
    return true;
}

} // namespace

bool guardKeys(int fd, std::uint32_t device, std::span<const std::uint16_t> mayBeDown)
{
    if (guardianSocket == -2)
        return false;
    if (guardianSocket == -1 && !start(fd, device)) {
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
