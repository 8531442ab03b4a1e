#include "platform/macos/guardian.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <crt_externs.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <libproc.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/macos/held_keys.h"
#include "platform/posix/signal_handlers.h"

namespace platform::macos {
namespace {

// One record is three bytes, the kind and a key code (high byte first), so that every write is
// whole.
enum RecordKind : char {
    KEY_DOWN = 'D',
    KEY_UP = 'U',
    LET_GO_NOW = 'N', // sent from a signal handler: let go at once, then answer
};
constexpr std::size_t RECORD_SIZE = 3;
// The guardian's answers: it took the channel (once, after the greeting), and it has let go.
constexpr char TOOK_CHANNEL = 'A';
constexpr char LET_GO_DONE = 'K';

// The first bytes on the socket, written before the guardian is started. A guardian on a socket
// that is not ours, or of a build whose records differ (the executable was replaced since the
// helper started), does nothing; the number changes whenever the records do.
constexpr char GREETING[] = "korvane-key-guardian 2";
// It is already waiting when the guardian starts; this only bounds a socket that is not ours.
constexpr long GREETING_WAIT_MS = 1000;
// The guardian's end of the socket pair.
constexpr int GUARDIAN_FD = 3;
// How long a signal handler waits for the guardian to have let go: a guardian that was started
// a moment ago may still be loading.
constexpr long LET_GO_ANSWER_LIMIT_MS = 1000;
// How long the guardian may take to let go; past it SIGALRM's default action ends it.
constexpr unsigned LET_GO_LIMIT_S = 10;

// Signals whose default action ends the process; a helper ended by one lets go first.
constexpr std::array ENDING_SIGNALS = {SIGHUP, SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                                       SIGABRT, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
// Faults: handled only when nobody (a sanitizer, a debugger's runtime) handles them already.
constexpr std::array FAULT_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGEMT};

// -1 before the first record; -2 when there is no guardian: it could not be started, or it
// has gone (its end closed, or it exited).
int guardianSocket = -1;
// Whether the guardian has said that it took the channel; read as it comes, never waited for
// before a key goes down, since that would hold every first key up by the guardian's start.
bool guardianTookChannel = false;
// The socket as the signal handlers see it; -1 once there is no guardian to ask. Set by the
// thread that reaps the guardian too.
std::atomic<int> guardianSocketForSignals{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");
// Set by the reaping thread once the guardian has exited.
std::atomic<bool> guardianExited{false};
pid_t guardianPid = 0;
bool reaperRunning = false;
// The thread that posts every key event.
pthread_t mainThread;

bool sendAll(int socket, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t sent = ::send(socket, data, size, 0);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

long millisecondsSince(const timespec& start)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Waits until the descriptor can be read, at most until limitMs after start; false past it.
bool waitReadable(int fd, const timespec& start, long limitMs)
{
    for (;;) {
        long left = limitMs - millisecondsSince(start);
        if (left <= 0)
            return false;
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

bool isFault(int signal)
{
    for (int fault : FAULT_SIGNALS)
        if (fault == signal)
            return true;
    return false;
}

// Has the guardian let go of every key, waits for its answer (bounded), then ends the process
// by the same signal. Only async-signal-safe calls.
void letGoAndEnd(int signal)
{
    int savedErrno = errno;
    // Keys go down only on the main thread: letting go from there, between two of its posts,
    // leaves it no chance to press a key after the guardian has let go. A fault belongs to the
    // thread that caused it.
    if (!isFault(signal) && !::pthread_equal(::pthread_self(), mainThread)) {
        ::pthread_kill(mainThread, signal);
        errno = savedErrno;
        return;
    }
    int socket = guardianSocketForSignals.exchange(-1);
    if (socket >= 0) {
        const char record[RECORD_SIZE] = {LET_GO_NOW, 0, 0};
        if (::send(socket, record, sizeof record, 0) == static_cast<ssize_t>(sizeof record)) {
            timespec start{};
            ::clock_gettime(CLOCK_MONOTONIC, &start);
            // The guardian's word that it took the channel may still come first; a closed end
            // means that nobody is letting go.
            char answer = 0;
            while (answer != LET_GO_DONE && waitReadable(socket, start, LET_GO_ANSWER_LIMIT_MS)) {
                ssize_t got = ::read(socket, &answer, 1);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
            }
        }
    }
    posix::endBySignal(signal);
    errno = savedErrno;
}

void installSignalHandlers()
{
    // A thread whose signal is sent on to the main thread goes on with the call it was in.
    posix::installEndingSignalHandler(letGoAndEnd, ENDING_SIGNALS, FAULT_SIGNALS, true);
}

// Waits for the guardian to exit, so that one that ends early is no zombie for the rest of the
// run (a long pause of a chord sequence), and marks it gone. On a thread of its own: the main
// thread never waits for it.
void* reapGuardian(void*)
{
    while (::waitpid(guardianPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    guardianSocketForSignals.store(-1);
    guardianExited.store(true);
    return nullptr;
}

// Starts the reaping thread with every signal blocked, so that none meant for the helper is
// handled there. Without it the guardian is reaped at the next record, as long as it has exited.
bool startReaper()
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_attr_t attributes;
    bool started = false;
    if (::pthread_attr_init(&attributes) == 0) {
        pthread_t reaper;
        started = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                  ::pthread_create(&reaper, &attributes, reapGuardian, nullptr) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

// Starts the executable at path as a guardian whose descriptor 3 is guardianEnd, and nothing
// else of ours: its standard streams are /dev/null, so that a reader of the helper's output is
// not kept waiting by it, and every other descriptor is closed. It runs in a process group of
// its own, so that a Control+C to the terminal's group, or a signal to the helper's group, does
// not end it before it has let go.
bool spawnGuardian(const char* path, int guardianEnd)
{
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        ::posix_spawnattr_destroy(&attributes);
        return false;
    }
    sigset_t none;
    sigemptyset(&none);
    constexpr int FLAGS = POSIX_SPAWN_CLOEXEC_DEFAULT | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
    static_assert(FLAGS <= SHRT_MAX, "posix_spawnattr_setflags takes a short");
    const short flags = FLAGS;
    bool ready = ::posix_spawnattr_setflags(&attributes, flags) == 0 &&
                 ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                 ::posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_adddup2(&actions, guardianEnd, GUARDIAN_FD) == 0;
    bool started = false;
    if (ready) {
        // posix_spawn does not change the arguments; the types are the C library's.
        char* const arguments[] = {const_cast<char*>(path), const_cast<char*>(GUARDIAN_ARGUMENT), nullptr};
        started = ::posix_spawn(&guardianPid, path, &actions, &attributes, arguments, *_NSGetEnviron()) == 0;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return started;
}

// Starts the guardian; from here on the helper's records reach it. On any failure the run goes
// on without one (guardianSocket -2), as it did before.
void startGuardian()
{
    guardianSocket = -2;
    char path[PROC_PIDPATHINFO_MAXSIZE] = {};
    if (::proc_pidpath(::getpid(), path, sizeof path) <= 0)
        return;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return;
    int helperEnd = pair[0];
    int guardianEnd = pair[1];
    // Neither end may leak into another program this process starts.
    ::fcntl(helperEnd, F_SETFD, FD_CLOEXEC);
    ::fcntl(guardianEnd, F_SETFD, FD_CLOEXEC);
    int on = 1;
    ::setsockopt(helperEnd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    // A dup2 onto its own number would leave the descriptor marked to be closed in the guardian.
    if (guardianEnd == GUARDIAN_FD) {
        int moved = ::fcntl(guardianEnd, F_DUPFD_CLOEXEC, GUARDIAN_FD + 1);
        ::close(guardianEnd);
        guardianEnd = moved;
    }
    bool started = guardianEnd >= 0 && sendAll(helperEnd, GREETING, sizeof GREETING) &&
                   spawnGuardian(path, guardianEnd);
    if (guardianEnd >= 0)
        ::close(guardianEnd);
    if (!started) {
        ::close(helperEnd);
        return;
    }
    guardianSocket = helperEnd;
    mainThread = ::pthread_self();
    guardianSocketForSignals.store(helperEnd);
    reaperRunning = startReaper();
    installSignalHandlers();
}

// From here on the run has no guardian: no more records, and a signal ends it without asking.
// The socket stays open, so that its number is never another file's while a handler may use it.
void forgetGuardian()
{
    guardianSocketForSignals.store(-1);
    guardianSocket = -2;
}

// Reads what the guardian has said so far, without waiting: its word that it took the channel,
// or the end of its socket. A guardian that exited (reaped by the thread, or here when that
// thread could not be started) is gone, whatever it said.
void checkGuardian()
{
    bool exited = guardianExited.load();
    if (!exited && !reaperRunning) {
        pid_t reaped = 0;
        while ((reaped = ::waitpid(guardianPid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
        }
        exited = reaped == guardianPid;
    }
    if (exited) {
        forgetGuardian();
        return;
    }
    // A handler that took the socket over reads the guardian's answers itself. One may take it
    // between the test and the read, on a thread of a fault: the word is only peeked at, so that
    // it stays there for the handler, which reads on to the guardian's answer after it.
    while (!guardianTookChannel && guardianSocketForSignals.load() >= 0) {
        char answer = 0;
        ssize_t got = ::recv(guardianSocket, &answer, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got == 1 && answer == TOOK_CHANNEL) {
            guardianTookChannel = true;
            return;
        }
        // What a handler took meanwhile (the guardian's answer to it, once it has read the word)
        // is the handler's; the guardian keeps hearing of keys until the process ends.
        if (guardianSocketForSignals.load() < 0)
            return;
        // Closed before a word, or a word that is not the answer: no guardian of ours.
        forgetGuardian();
        return;
    }
}

void record(RecordKind kind, KeyCode key)
{
    // Letting go of what the guardian never heard of needs no guardian.
    if (guardianSocket == -1 && kind == KEY_UP)
        return;
    if (guardianSocket == -1)
        startGuardian();
    if (guardianSocket < 0)
        return;
    checkGuardian();
    if (guardianSocket < 0)
        return;
    const char bytes[RECORD_SIZE] = {kind, static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
    // A guardian whose end is closed (EPIPE; SO_NOSIGPIPE keeps the signal away) is gone.
    if (!sendAll(guardianSocket, bytes, sizeof bytes))
        forgetGuardian();
}

// Reads the greeting that the helper wrote before it started this process.
bool readGreeting()
{
    char received[sizeof GREETING] = {};
    std::size_t filled = 0;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (filled < sizeof received) {
        if (!waitReadable(GUARDIAN_FD, start, GREETING_WAIT_MS))
            return false;
        ssize_t got = ::read(GUARDIAN_FD, received + filled, sizeof received - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += static_cast<std::size_t>(got);
    }
    return std::memcmp(received, GREETING, sizeof received) == 0;
}

// Lets go of every key still down, and forgets them: they are up now.
void letGo(std::vector<KeyCode>& down)
{
    if (down.empty())
        return;
    // A window server that never takes the events ends the guardian here.
    ::alarm(LET_GO_LIMIT_S);
    postReleases(down);
    ::alarm(0);
    down.clear();
}

void say(char word)
{
    while (::write(GUARDIAN_FD, &word, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

void guardKeyDown(KeyCode key) { record(KEY_DOWN, key); }
void guardKeyUp(KeyCode key) { record(KEY_UP, key); }

// Follows the records, lets go when told to, and lets go again of whatever goes down after it
// once the helper's end of the socket closes: a fault on another thread is handled there while
// the main thread goes on posting until the process ends. Signals meant for the helper must not
// end it before it has let go; it ends by itself once the helper's end has closed.
int runGuardian()
{
    struct stat status {};
    if (::fstat(GUARDIAN_FD, &status) != 0 || !S_ISSOCK(status.st_mode) || !readGreeting())
        return 1;
    for (int signal : ENDING_SIGNALS)
        std::signal(signal, SIG_IGN);
    std::signal(SIGALRM, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
    // From here on the helper's keys are guarded; without this word the helper counts on no one.
    say(TOOK_CHANNEL);
    std::vector<KeyCode> down;
    char pending[RECORD_SIZE] = {};
    std::size_t filled = 0;
    char buffer[256];
    for (;;) {
        ssize_t got = ::read(GUARDIAN_FD, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            pending[filled++] = buffer[i];
            if (filled < RECORD_SIZE)
                continue;
            filled = 0;
            KeyCode key = static_cast<KeyCode>((static_cast<unsigned char>(pending[1]) << 8) |
                                               static_cast<unsigned char>(pending[2]));
            auto found = std::find(down.begin(), down.end(), key);
            switch (pending[0]) {
            case KEY_DOWN:
                if (found == down.end())
                    down.push_back(key);
                break;
            case KEY_UP:
                if (found != down.end())
                    down.erase(found);
                break;
            case LET_GO_NOW:
                letGo(down);
                say(LET_GO_DONE);
                break;
            default:
                break;
            }
        }
    }
    letGo(down);
    return 0;
}

} // namespace platform::macos
