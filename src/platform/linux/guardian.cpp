#include "platform/linux/guardian.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/linux/acting.h"

namespace platform::linux_backend {
namespace {

// A message is one packet: what to do, the kind, then the name (for a whole set: the names,
// each ended by a NUL). Every packet has at least two bytes, so an empty read is the end.
enum Operation : char { HOLD = '+', FREE = '-', SET_KIND = '=', LET_GO_NOW = '!' };
constexpr char LET_GO_DONE = 'K';
// The guardian's end of the channel, moved here before every other descriptor is closed.
constexpr int GUARDIAN_FD = 3;
constexpr std::size_t LARGEST_MESSAGE = 64 * 1024;

// Signals whose default action ends the process: the guardian outlives them (a Control+C to the
// terminal's process group reaches it too) and ends by itself once it has let go.
constexpr std::array ENDING_SIGNALS = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE,
                                       SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR};
// Handlers of the helper's (letting go through this guardian) mean nothing in the guardian.
constexpr std::array FAULT_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

// Leaves the guardian with nothing of the helper's but its channel: standard output (whose
// reader waits for its end), the window system's connection and every other descriptor go.
void keepOnlyChannel(int channel)
{
    if (channel != GUARDIAN_FD) {
        ::dup2(channel, GUARDIAN_FD);
        ::close(channel);
    }
    if (::close_range(GUARDIAN_FD + 1, ~0U, 0) != 0) {
        long limit = ::sysconf(_SC_OPEN_MAX);
        for (int fd = GUARDIAN_FD + 1; fd < limit; ++fd)
            ::close(fd);
    }
    int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        if (null >= 0 && null != fd)
            ::dup2(null, fd);
    if (null > 2)
        ::close(null);
}

void apply(std::vector<Guarded>& held, char operation, char kind, std::string_view payload)
{
    switch (operation) {
    case HOLD:
        if (std::find(held.begin(), held.end(), Guarded{kind, std::string(payload)}) == held.end())
            held.push_back({kind, std::string(payload)});
        break;
    case FREE: std::erase(held, Guarded{kind, std::string(payload)}); break;
    case SET_KIND:
        std::erase_if(held, [&](const Guarded& thing) { return thing.kind == kind; });
        for (std::size_t start = 0; start < payload.size();) {
            std::size_t end = payload.find('\0', start);
            if (end == std::string_view::npos)
                end = payload.size();
            held.push_back({kind, std::string(payload.substr(start, end - start))});
            start = end + 1;
        }
        break;
    default: break;
    }
}

void letGoBounded(LetGo letGo, const std::vector<Guarded>& held)
{
    if (held.empty())
        return;
    // A window system that never answers ends the guardian here (SIGALRM's default action).
    ::alarm(GUARDIAN_WAIT_LIMIT_S);
    letGo(held);
}

// The guardian's whole life: follow the messages, let go when told to or when the helper's end
// of the channel closes, then end.
[[noreturn]] void runGuardian(int channel, LetGo letGo)
{
    keepOnlyChannel(channel);
    // Out of the caller's process group too: a signal to the whole group (SIGKILL included)
    // must leave it there to let go.
    ::setsid();
    for (int signal : ENDING_SIGNALS)
        std::signal(signal, SIG_IGN);
    for (int signal : FAULT_SIGNALS)
        std::signal(signal, SIG_DFL);
    std::signal(SIGALRM, SIG_DFL);
    std::vector<Guarded> held;
    std::vector<char> message(LARGEST_MESSAGE);
    for (;;) {
        ssize_t got = ::recv(GUARDIAN_FD, message.data(), message.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (got < 2)
            continue;
        if (message[0] == LET_GO_NOW) {
            letGoBounded(letGo, held);
            char done = LET_GO_DONE;
            while (::send(GUARDIAN_FD, &done, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        apply(held, message[0], message[1], std::string_view(message.data() + 2, static_cast<std::size_t>(got) - 2));
    }
    letGoBounded(letGo, held);
    ::_exit(0);
}

// The guardian went away (or cannot be reached): it is reaped, and nothing is guarded from now.
void lose(Guardian& guardian)
{
    if (guardian.channel >= 0)
        ::close(guardian.channel);
    guardian.channel = -1;
    if (guardian.pid > 0)
        ::waitpid(guardian.pid, nullptr, WNOHANG);
    guardian.failed = true;
}

bool tell(Guardian& guardian, const std::string& message)
{
    if (guardian.channel < 0 && !startGuardian(guardian))
        return false;
    for (;;) {
        if (::send(guardian.channel, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size()))
            return true;
        if (errno != EINTR)
            break;
    }
    lose(guardian);
    return false;
}

std::string messageOf(Operation operation, char kind, std::string_view name)
{
    std::string message{operation, kind};
    message += name;
    return message;
}

long millisecondsSince(const timespec& start)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Updates of shared records in flight; the run's end takes it and never gives it back.
std::timed_mutex updates;
std::atomic<bool> endWatched = false;
std::atomic<bool> endBegun = false;

// KORVANE_TEST_END_RUN_AT names a moment of an update (begun, written, replaced): an update
// that reaches it once the run's end is watched says so on standard error and waits there until
// the run's end has begun (bounded), so that the tests can end a run at each moment.
void reachMoment(std::string_view moment)
{
    static const char* chosen = std::getenv("KORVANE_TEST_END_RUN_AT");
    if (!chosen || moment != chosen || !endWatched)
        return;
    constexpr std::string_view REACHED = "reached the moment of the update\n";
    if (::write(STDERR_FILENO, REACHED.data(), REACHED.size()) < 0)
        return;
    for (int waited = 0; !endBegun && waited < 10000; ++waited)
        ::usleep(1000);
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

} // namespace

bool startGuardian(Guardian& guardian)
{
    if (guardian.channel >= 0)
        return true;
    if (guardian.failed || !guardian.letGo)
        return false;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        guardian.failed = true;
        return false;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        runGuardian(ends[1], guardian.letGo);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        guardian.failed = true;
        return false;
    }
    guardian.channel = ends[0];
    guardian.pid = pid;
    return true;
}

bool guardHold(Guardian& guardian, const Guarded& thing) { return tell(guardian, messageOf(HOLD, thing.kind, thing.name)); }

bool guardFree(Guardian& guardian, const Guarded& thing)
{
    if (guardian.channel < 0)
        return false;
    return tell(guardian, messageOf(FREE, thing.kind, thing.name));
}

bool guardKind(Guardian& guardian, char kind, std::span<const std::string> names)
{
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty())
            joined += '\0';
        joined += name;
    }
    return tell(guardian, messageOf(SET_KIND, kind, joined));
}

void letGoNowFromSignal(int channel)
{
    if (channel < 0)
        return;
    const char message[2] = {LET_GO_NOW, 0};
    if (::send(channel, message, sizeof message, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof message))
        return;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        long left = SERVER_WAIT_LIMIT_MS - millisecondsSince(start);
        if (left <= 0)
            return;
        pollfd answer{channel, POLLIN, 0};
        int ready = ::poll(&answer, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        char done = 0;
        if (ready > 0)
            while (::read(channel, &done, 1) < 0 && errno == EINTR) {
            }
        return;
    }
}

bool replaceFileWhole(const std::string& path, std::string_view text)
{
    std::lock_guard<std::timed_mutex> inFlight(updates);
    reachMoment("begun");
    const std::string fresh = path + ".new-" + std::to_string(::getpid());
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text);
    ::close(fd);
    reachMoment("written");
    if (!written || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    reachMoment("replaced");
    return true;
}

void watchRunEnd(int (*waitForEnd)())
{
    endWatched = true;
    std::thread([waitForEnd] {
        const int status = waitForEnd();
        endBegun = true;
        // An update of a shared record finishes first: a record cut off by the end would be
        // read by a guardian or another run. Bounded, and never given back: no update starts
        // after this.
        (void)updates.try_lock_for(std::chrono::milliseconds(SERVER_WAIT_LIMIT_MS));
        // The main thread is blocked inside XCB or libwayland; running exit handlers and static
        // destructors under it would pull its state away. Lines are written out as they are
        // printed, so nothing waits in a buffer, and nothing here may wait on standard output:
        // the process ends at once. The X server drops our grabs with the connection.
        ::_exit(status);
    }).detach();
}

} // namespace platform::linux_backend
