#include "platform/linux/x11/guardian.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include "platform/linux/x11/xcb_xkb.h"

#include "platform/linux/x11/display.h"
#include "platform/posix/signal_handlers.h"

namespace platform::linux_backend {
namespace {

// One record is two bytes, the kind and its keycode or group, so that every write is whole.
enum RecordKind : char {
    KEY_DOWN = 'D',
    KEY_UP = 'U',
    SPARE_BOUND = 'B',
    SPARE_KEPT = 'E',
    GROUP_LOCKED = 'G',
    GROUP_RESTORED = 'R',
    LET_GO_NOW = 'N', // sent from a signal handler: let go at once, then answer
};
constexpr char LET_GO_DONE = 'K';

// How long the guardian keeps at a server that does not answer (one that was stopped may come
// back); after that it gives up and ends.
constexpr unsigned GUARDIAN_WAIT_LIMIT_S = 30;
// The guardian's end of the socket pair, moved here before every other descriptor is closed.
constexpr int GUARDIAN_FD = 3;

// Signals whose default action ends the process; a helper ended by one lets go first.
constexpr std::array ENDING_SIGNALS = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGABRT,
                                       SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR};
// Faults: handled only when nobody (a sanitizer, a debugger's runtime) handles them already.
constexpr std::array FAULT_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

struct Held {
    std::array<bool, 256> keys{};
    std::array<bool, 256> spares{};
    bool groupLocked = false;
    std::uint8_t groupToRestore = 0;
};

// -1 before the first record; -2 when the guardian could not be started.
int guardianSocket = -1;
volatile sig_atomic_t guardianSocketForSignals = -1;

bool holdsAnything(const Held& held)
{
    for (std::size_t i = 0; i < 256; ++i)
        if (held.keys[i] || held.spares[i])
            return true;
    return held.groupLocked;
}

void apply(Held& held, char kind, std::uint8_t value)
{
    switch (kind) {
    case KEY_DOWN: held.keys[value] = true; break;
    case KEY_UP: held.keys[value] = false; break;
    case SPARE_BOUND: held.spares[value] = true; break;
    case SPARE_KEPT: held.spares[value] = false; break;
    case GROUP_LOCKED:
        // The first lock knows the group to go back to; a later one locks from a locked group.
        if (!held.groupLocked)
            held.groupToRestore = value;
        held.groupLocked = true;
        break;
    case GROUP_RESTORED: held.groupLocked = false; break;
    default: break;
    }
}

bool roundTrip(xcb_connection_t* connection)
{
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(reply);
    return reply != nullptr;
}

// Releases the keys, puts the group back and empties the spare keycodes, on a connection of
// the guardian's own.
void letGo(const Held& held)
{
    if (!holdsAnything(held))
        return;
    // A server that never answers ends the guardian here (SIGALRM's default action).
    ::alarm(GUARDIAN_WAIT_LIMIT_S);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (xtest && xtest->present)
        for (std::size_t keycode = 0; keycode < 256; ++keycode)
            if (held.keys[keycode])
                xcb_test_fake_input(connection, XCB_KEY_RELEASE, static_cast<std::uint8_t>(keycode), XCB_CURRENT_TIME,
                                    XCB_NONE, 0, 0, 0);
    if (held.groupLocked) {
        xcb_xkb_use_extension_reply_t* xkb = xcb_xkb_use_extension_reply(
            connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
        if (xkb && xkb->supported)
            xcb_xkb_latch_lock_state(connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, held.groupToRestore, 0, 0, 0);
        std::free(xkb);
    }
    bool anySpare = false;
    for (bool bound : held.spares)
        anySpare = anySpare || bound;
    if (anySpare) {
        roundTrip(connection);
        ::usleep(CLIENT_CATCH_UP_US);
        const xcb_keysym_t empty[2] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
        for (std::size_t keycode = 0; keycode < 256; ++keycode)
            if (held.spares[keycode])
                xcb_change_keyboard_mapping(connection, 1, static_cast<xcb_keycode_t>(keycode), 2, empty);
    }
    roundTrip(connection);
    xcb_disconnect(connection);
}

// Leaves the guardian with nothing of the helper's but its socket: the X connection, standard
// output (whose reader waits for its end) and every other descriptor are closed.
void keepOnlyGuardianSocket(int socket)
{
    if (socket != GUARDIAN_FD) {
        ::dup2(socket, GUARDIAN_FD);
        ::close(socket);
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

// The guardian's whole life: follow the records, and let go when told to or when the helper's
// end of the socket closes. Signals meant for the helper (a Control+C to the terminal's
// process group) must not end it before it has let go; it ends by itself at once after.
[[noreturn]] void runGuardian(int socket)
{
    keepOnlyGuardianSocket(socket);
    for (int signal : ENDING_SIGNALS)
        std::signal(signal, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGALRM, SIG_DFL);
    Held held;
    char pending = 0;
    bool hasPending = false;
    char buffer[256];
    for (;;) {
        ssize_t got = ::read(GUARDIAN_FD, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (!hasPending) {
                pending = buffer[i];
                hasPending = true;
                continue;
            }
            hasPending = false;
            if (pending == LET_GO_NOW) {
                letGo(held);
                char done = LET_GO_DONE;
                while (::write(GUARDIAN_FD, &done, 1) < 0 && errno == EINTR) {
                }
                ::_exit(0);
            }
            apply(held, pending, static_cast<std::uint8_t>(buffer[i]));
        }
    }
    letGo(held);
    ::_exit(0);
}

long millisecondsSince(const timespec& start)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Has the guardian let go of everything, waits for its answer (bounded), then ends the process
// by the same signal. Only async-signal-safe calls.
void letGoAndEnd(int signal)
{
    int savedErrno = errno;
    int socket = guardianSocketForSignals;
    if (socket >= 0) {
        guardianSocketForSignals = -1;
        const char record[2] = {LET_GO_NOW, 0};
        if (::send(socket, record, sizeof record, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof record)) {
            timespec start{};
            ::clock_gettime(CLOCK_MONOTONIC, &start);
            for (;;) {
                long left = SERVER_WAIT_LIMIT_MS - millisecondsSince(start);
                if (left <= 0)
                    break;
                pollfd answer{socket, POLLIN, 0};
                int ready = ::poll(&answer, 1, static_cast<int>(left));
                if (ready < 0 && errno == EINTR)
                    continue;
                char done = 0;
                if (ready > 0)
                    while (::read(socket, &done, 1) < 0 && errno == EINTR) {
                    }
                break;
            }
        }
    }
    posix::endBySignal(signal);
    errno = savedErrno;
}

void installSignalHandlers()
{
    posix::installEndingSignalHandler(letGoAndEnd, ENDING_SIGNALS, FAULT_SIGNALS, false);
}

// Forks the guardian; from here on the helper's records reach it.
void startGuardian()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        guardianSocket = -2;
        return;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pair[0]);
        runGuardian(pair[1]);
    }
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        guardianSocket = -2;
        return;
    }
    guardianSocket = pair[0];
    guardianSocketForSignals = pair[0];
    installSignalHandlers();
}

bool isLetGo(RecordKind kind) { return kind == KEY_UP || kind == SPARE_KEPT || kind == GROUP_RESTORED; }

void record(RecordKind kind, std::uint8_t value)
{
    // Letting go of what the guardian never heard of needs no guardian.
    if (guardianSocket == -1 && isLetGo(kind))
        return;
    if (guardianSocket == -1)
        startGuardian();
    if (guardianSocket < 0)
        return;
    const char bytes[2] = {kind, static_cast<char>(value)};
    while (::send(guardianSocket, bytes, sizeof bytes, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

} // namespace

void startGuardianEarly()
{
    if (guardianSocket == -1)
        startGuardian();
}

void guardKeyDown(std::uint8_t keycode) { record(KEY_DOWN, keycode); }
void guardKeyUp(std::uint8_t keycode) { record(KEY_UP, keycode); }
void guardSpareBound(std::uint8_t keycode) { record(SPARE_BOUND, keycode); }
void guardSpareKept(std::uint8_t keycode) { record(SPARE_KEPT, keycode); }
void guardGroupLocked(std::uint8_t groupToRestore) { record(GROUP_LOCKED, groupToRestore); }
void guardGroupRestored() { record(GROUP_RESTORED, 0); }

} // namespace platform::linux_backend
