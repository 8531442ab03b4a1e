#include "platform/linux/client_intake.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <variant>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/acting.h"
#include "platform/linux/process_idle.h"
#include "platform/linux/socket_holder.h"
#include "platform/linux/unix_sockets.h"

namespace platform::linux_backend {
namespace {

// Unread bytes at which a client that got keys counts as keeping up: a few key events.
constexpr std::uint32_t CLIENT_BEHIND_BYTES = 256;
// Unread requests at which the compositor counts as keeping up with a client: one flush of
// the client's buffer.
constexpr std::uint32_t COMPOSITOR_BEHIND_BYTES = 4096;
// How long a client may read nothing before the run stops typing into it. A starved client on
// a loaded machine reads within milliseconds; one that reads nothing for this long is stopped.
constexpr std::uint64_t INTAKE_LIMIT_US = 10'000'000;
// How long a piece waits for the clients that got keys to be done with them, before their
// unread bytes alone count.
constexpr std::uint64_t DONE_WAIT_US = 1'000'000;
// How long a dead key waits for the clients to be idle before the caller's pause stands in.
constexpr std::uint64_t IDLE_LIMIT_US = 2'000'000;
// Between two looks at the queues: nothing signals another process's read.
constexpr long LOOK_INTERVAL_NS = 500'000;
// The most characters per wait.
constexpr std::size_t MOST_CHARACTERS_PER_INTAKE = 32;
// Unread bytes on a client's connection, either way, seen during a wait: at most this many let
// the next batch grow; more than PILED_UP_BYTES shrink it to what would leave this many. Qt 5
// answers each character with the text around the cursor four times: 32 characters piled 53 KB
// of its requests up unread in a 700-character line while KWin was idle, of the 212,992 bytes
// its connection holds in the kernel's accounting.
constexpr std::uint32_t SETTLED_BYTES = 4096;
constexpr std::uint32_t PILED_UP_BYTES = 16384;
// The most characters per wait under a compositor that hands keys on after it answered for
// them, where a batch's answers all come after the wait has looked. GTK 3 answers each
// character of a long line with about 4 KB of requests, charged up to twice that against the
// 212,992 bytes its connection holds: 16 characters left 65 KB unread while mutter was busy
// beside busy loops, and batches sized by each wait alone went from 2 to 16 and back again.
// So the most bytes per character seen in the run so far sets the most characters, that
// PILED_UP_BYTES is what they may leave unread.
constexpr std::size_t MOST_LATE_CHARACTERS_PER_INTAKE = 16;
// The socket state of a listening socket (TCP_LISTEN, as the kernel reports Unix sockets too).
constexpr std::uint8_t LISTENING = 10;

// One connection of a client to the compositor.
struct Connection {
    std::uint32_t clientEnd = 0;
    std::uint32_t clientUnread = 0;     // events the client has not read
    std::uint32_t compositorUnread = 0; // requests the compositor has not read
};

struct Watch {
    bool active = false;
    int diag = -1;
    std::uint32_t ownEnd = 0;
    std::string name; // of the compositor's listening socket
    std::vector<Connection> last;
    // The client ends whose unread bytes grew while keys went out: the clients given keys.
    std::vector<std::uint32_t> receivers;
    // Client ends already looked up in /proc, and their processes (0: not found).
    std::vector<std::pair<std::uint32_t, int>> processes;
    // The clients' processes and how often their threads had run when keys last went out.
    std::vector<std::pair<int, std::uint64_t>> marks;
    // The same, when the compositor had last answered for keys sent after the marks.
    std::vector<std::pair<int, std::uint64_t>> handedOn;
    // Under a compositor that hands keys on after it has answered for them: the clients that
    // got keys, by process, and how often their main threads had run when the batch being waited
    // for began to go out.
    std::vector<std::pair<int, std::uint64_t>> lateMarks;
    // The most bytes per character seen unread in the run so far, either way.
    std::uint32_t lateBytesPerCharacter = 0;
    // Characters that may go out before the next wait.
    std::size_t batch = FEWEST_CHARACTERS_PER_INTAKE;
};

Watch watch;

std::uint64_t nowUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void pause()
{
    timespec rest{0, LOOK_INTERVAL_NS};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// Every Unix socket of the machine; nothing when the kernel's diagnostics cannot be asked.
std::optional<std::vector<UnixSocket>> unixSockets()
{
    if (watch.diag < 0)
        watch.diag = openSocketDiagnostics();
    return listUnixSockets(watch.diag);
}

// One socket, asked of the kernel by its inode: a listing holds every Unix socket of the
// machine, which on a desktop are thousands. Nothing when it is gone or cannot be asked.
std::optional<UnixSocket> unixSocket(std::uint32_t inode)
{
    UnixSocketAnswer answer = askUnixSocket(watch.diag, inode);
    if (const auto* found = std::get_if<UnixSocket>(&answer))
        return *found;
    return std::nullopt;
}

const UnixSocket* byInode(const std::vector<UnixSocket>& entries, std::uint32_t inode)
{
    for (const UnixSocket& entry : entries)
        if (entry.inode == inode)
            return &entry;
    return nullptr;
}

// The other clients' connections to the compositor, as they stand now.
std::optional<std::vector<Connection>> connections()
{
    std::optional<std::vector<UnixSocket>> entries = unixSockets();
    if (!entries)
        return std::nullopt;
    if (watch.name.empty()) {
        // The compositor's end of the run's own connection carries the listening socket's name.
        const UnixSocket* own = byInode(*entries, watch.ownEnd);
        const UnixSocket* compositorEnd = own ? byInode(*entries, own->peer) : nullptr;
        if (!compositorEnd || compositorEnd->name.empty())
            return std::nullopt;
        watch.name = compositorEnd->name;
    }
    std::vector<Connection> found;
    for (const UnixSocket& entry : *entries) {
        if (entry.state == LISTENING || entry.name != watch.name || entry.peer == 0 || entry.peer == watch.ownEnd)
            continue;
        const UnixSocket* client = byInode(*entries, entry.peer);
        if (client)
            found.push_back({client->inode, client->unread, entry.unread});
    }
    return found;
}

const Connection* byClientEnd(const std::vector<Connection>& list, std::uint32_t inode)
{
    for (const Connection& connection : list)
        if (connection.clientEnd == inode)
            return &connection;
    return nullptr;
}

bool isReceiver(std::uint32_t inode)
{
    return std::find(watch.receivers.begin(), watch.receivers.end(), inode) != watch.receivers.end();
}

// Looks at the queues once: the clients whose unread bytes grew since the last look are given
// keys. Nothing when the queues cannot be read.
std::optional<std::vector<Connection>> look()
{
    std::optional<std::vector<Connection>> now = connections();
    if (!now)
        return std::nullopt;
    for (const Connection& connection : *now) {
        const Connection* before = byClientEnd(watch.last, connection.clientEnd);
        const bool grew = before && (connection.clientUnread > before->clientUnread ||
                                     connection.compositorUnread > before->compositorUnread);
        if (grew && !isReceiver(connection.clientEnd))
            watch.receivers.push_back(connection.clientEnd);
    }
    watch.last = *now;
    return now;
}

// The connections of the clients known to take keys, each asked of the kernel by its two ends;
// a connection that is gone is left out. Nothing when the kernel cannot be asked that way.
std::optional<std::vector<Connection>> lookAtReceivers()
{
    std::vector<Connection> found;
    for (std::uint32_t clientEnd : watch.receivers) {
        std::optional<UnixSocket> client = unixSocket(clientEnd);
        if (!client) {
            // Gone, or no lookup by inode: the dump tells which.
            return std::nullopt;
        }
        std::optional<UnixSocket> compositorEnd = client->peer ? unixSocket(client->peer) : std::nullopt;
        if (!compositorEnd || compositorEnd->peer != clientEnd)
            return std::nullopt;
        found.push_back({clientEnd, client->unread, compositorEnd->unread});
    }
    return found;
}

// The process that holds a client end, looked up once per run; 0 when none is found.
int processOf(std::uint32_t inode)
{
    for (const auto& [known, pid] : watch.processes)
        if (known == inode)
            return pid;
    const int found = processHoldingSocket(inode);
    watch.processes.emplace_back(inode, found);
    return found;
}

// How many times the process's main thread, which handles the toolkit's events, has been given
// the processor (the third field of its schedstat): it changes whenever that thread has run.
// Other threads do not count: Qt reads its events on a thread of its own, which runs as soon as
// the keys come, while the main thread that handles them may not have run yet.
std::uint64_t timesRun(int pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[128];
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (length <= 0)
        return 0;
    const char* end = text + length;
    const char* field = text;
    for (int skip = 0; skip < 2 && field < end; ++skip) {
        while (field < end && *field != ' ')
            ++field;
        ++field;
    }
    std::uint64_t slices = 0;
    if (field < end)
        std::from_chars(field, end, slices);
    return slices;
}

// Sets how many characters go out before the next wait from the most that waited unread, either
// way, on a client's connection during this one: twice as many while it stayed small; as many as
// would leave a few kilobytes once it piled up (the answers grow with the line, and a client
// dies when they fill its connection); the fewest when a client was held to its unread bytes,
// since it may still have keys to handle and answer, and while no client has been seen to take
// keys: the keys may go where nothing here sees them (an X client through Xwayland, whose
// connection is a socket pair), and Xwayland applied AltGr to none of "@ € µ {[]}" when they
// came in batches of 32 beside busy loops.
void resizeBatch(std::size_t characters, std::uint32_t mostUnread, bool lagging)
{
    if (lagging || watch.receivers.empty())
        watch.batch = FEWEST_CHARACTERS_PER_INTAKE;
    else if (mostUnread > PILED_UP_BYTES)
        watch.batch = std::max<std::size_t>(FEWEST_CHARACTERS_PER_INTAKE, characters * SETTLED_BYTES / mostUnread);
    else if (mostUnread <= SETTLED_BYTES)
        watch.batch = std::min(MOST_CHARACTERS_PER_INTAKE, std::max(watch.batch, characters) * 2);
}

// True when the process's main thread, which handles the toolkit's events, is neither running
// nor waiting to run. Other threads (a renderer, a reader of the socket) do not count.
bool processAsleep(int pid)
{
    std::optional<char> state = processState(pid);
    return state && *state != 'R';
}

// True when the client has read all its events and its process sleeps: it has handled them,
// and its answers to them are written.
bool clientDone(const Connection& connection, bool& unknown)
{
    unknown = false;
    if (connection.clientUnread > CLIENT_BEHIND_BYTES)
        return false;
    const int pid = processOf(connection.clientEnd);
    if (pid == 0) {
        unknown = true;
        return true;
    }
    return processAsleep(pid);
}

// True when a client whose keys may still be on their way has read everything and sleeps: a
// client that has just read is about to run, and bytes it has not read are keys not handled.
bool lateClientDone(const Connection& connection)
{
    if (connection.clientUnread > 0)
        return false;
    const int pid = processOf(connection.clientEnd);
    return pid == 0 || processAsleep(pid);
}

// True when a client that got keys has run since the batch began to go out, or none was known
// then: a client that slept all along has not been handed the keys yet.
bool ranSinceLateMarks()
{
    if (watch.lateMarks.empty())
        return true;
    for (const auto& [pid, runs] : watch.lateMarks)
        if (timesRun(pid) != runs)
            return true;
    return false;
}

// Notes how often the clients that got keys have run, before the next batch goes out.
void markLateRuns()
{
    watch.lateMarks.clear();
    for (std::uint32_t inode : watch.receivers)
        if (const int pid = processOf(inode))
            watch.lateMarks.emplace_back(pid, timesRun(pid));
}

// One look at whether the keys sent are taken: the compositor has read what every client sent
// (a client dies of its own requests piling up as surely as of its events), and each client
// that got keys is done with them by the caller's measure. Notes the most bytes seen unread
// either way on the connection of a client that got keys.
template <typename Done>
bool keysTaken(const std::vector<Connection>& now, std::uint32_t& mostUnread, Done&& done)
{
    bool ready = true;
    for (const Connection& connection : now) {
        if (isReceiver(connection.clientEnd))
            mostUnread = std::max({mostUnread, connection.clientUnread, connection.compositorUnread});
        if (connection.compositorUnread > COMPOSITOR_BEHIND_BYTES)
            ready = false;
        if (ready && isReceiver(connection.clientEnd) && !done(connection))
            ready = false;
    }
    return ready;
}

} // namespace

void beginClientIntake(int fd)
{
    watch.lateMarks.clear();
    watch.lateBytesPerCharacter = 0;
    watch.active = false;
    watch.receivers.clear();
    watch.batch = FEWEST_CHARACTERS_PER_INTAKE;
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
        return;
    if (watch.ownEnd != static_cast<std::uint32_t>(status.st_ino)) {
        watch.ownEnd = static_cast<std::uint32_t>(status.st_ino);
        watch.name.clear();
    }
    watch.active = look().has_value();
}

std::size_t charactersPerIntake() { return watch.batch; }

bool awaitClientIntake(std::size_t characters)
{
    if (!watch.active)
        return true;
    const std::uint64_t start = nowUs();
    std::uint32_t mostUnread = 0;
    for (;;) {
        std::optional<std::vector<Connection>> now = look();
        if (!now)
            return true;
        // A client answers keys with requests (GTK and Qt send the text around the cursor at
        // every key, up to 4 KB), which the compositor must read too: a client dies of its own
        // requests piling up as surely as of its events. So the compositor must have read what
        // the clients sent, and the clients that got keys must have read nearly all of them.
        // Qt reads its events at once and handles them later: a client has taken its keys when
        // it has read them all and sleeps again, which is waited for a while before the bytes
        // alone count (a client that draws all the time never sleeps).
        const bool waitForDone = nowUs() - start < DONE_WAIT_US;
        const bool ready = keysTaken(*now, mostUnread, [&](const Connection& connection) {
            bool unknown = false;
            return connection.clientUnread <= CLIENT_BEHIND_BYTES && (!waitForDone || clientDone(connection, unknown));
        });
        if (ready) {
            // Held to the bytes alone, a client may still have keys to handle and answer.
            if (characters > 0)
                resizeBatch(characters, mostUnread, !waitForDone);
            return true;
        }
        if (nowUs() - start > INTAKE_LIMIT_US)
            return false;
        noteActed();
        pause();
    }
}

bool awaitLateClientIntake(std::size_t characters)
{
    if (!watch.active)
        return true;
    const std::uint64_t start = nowUs();
    std::uint32_t mostUnread = 0;
    // Seen done twice in a row: a client whose reader thread has just read wakes its main
    // thread a moment later. With no client seen taking keys (an X client through Xwayland),
    // once: a second look cost a few milliseconds per batch under load, for nothing to see.
    int doneLooks = 0;
    for (;;) {
        std::optional<std::vector<Connection>> now = look();
        if (!now)
            return true;
        // As awaitClientIntake, but the clients that got keys must have run since the batch
        // began to go out and have nothing unread: until the compositor hands the keys on, a
        // client that finished the batch before sleeps with nothing unread, and a wait that
        // took that for the batch taken let batches pile up unhandled (GTK 3 then answered
        // several at once with 66 KB of requests on a 2,500-character line, and died when
        // they filled its connection).
        const bool waitForDone = nowUs() - start < DONE_WAIT_US;
        bool ready = keysTaken(*now, mostUnread, [&](const Connection& connection) {
            return waitForDone ? lateClientDone(connection) : connection.clientUnread <= CLIENT_BEHIND_BYTES;
        });
        if (ready && waitForDone && !ranSinceLateMarks())
            ready = false;
        doneLooks = ready ? doneLooks + 1 : 0;
        if (doneLooks >= 2 || (ready && (!waitForDone || watch.receivers.empty()))) {
            if (characters > 0) {
                resizeBatch(characters, mostUnread, !waitForDone);
                watch.lateBytesPerCharacter =
                    std::max(watch.lateBytesPerCharacter, static_cast<std::uint32_t>(mostUnread / characters));
                const std::size_t most = watch.lateBytesPerCharacter > 0 ? PILED_UP_BYTES / watch.lateBytesPerCharacter
                                                                   : MOST_LATE_CHARACTERS_PER_INTAKE;
                watch.batch = std::clamp(std::min(watch.batch, most), FEWEST_CHARACTERS_PER_INTAKE,
                                         MOST_LATE_CHARACTERS_PER_INTAKE);
            }
            markLateRuns();
            return true;
        }
        if (nowUs() - start > INTAKE_LIMIT_US)
            return false;
        noteActed();
        pause();
    }
}

void markClientRuns()
{
    watch.marks.clear();
    watch.handedOn.clear();
    if (!watch.active)
        return;
    std::optional<std::vector<Connection>> now = look();
    if (!now)
        return;
    for (const Connection& connection : *now)
        if (const int pid = processOf(connection.clientEnd))
            watch.marks.emplace_back(pid, timesRun(pid));
}

void markKeysTaken()
{
    if (!watch.active || watch.marks.empty())
        return;
    watch.handedOn.clear();
    std::optional<std::vector<Connection>> now = look();
    if (!now)
        return;
    for (const Connection& connection : *now) {
        if (!watch.receivers.empty() && !isReceiver(connection.clientEnd))
            continue;
        if (const int pid = processOf(connection.clientEnd))
            watch.handedOn.emplace_back(pid, timesRun(pid));
    }
}

bool awaitClientsIdle()
{
    if (!watch.active || watch.marks.empty())
        return false;
    const std::uint64_t deadline = nowUs() + IDLE_LIMIT_US;
    // Seen idle twice in a row: a client that has just read is woken a moment later.
    int idleLooks = 0;
    bool ran = false;
    while (nowUs() < deadline) {
        // Once the clients that take the keys are known, only their connections count here.
        std::optional<std::vector<Connection>> now = watch.receivers.empty() ? std::nullopt : lookAtReceivers();
        if (!now)
            now = look();
        if (!now)
            return false;
        // Until a client has shown that it takes the keys, every client may be the one.
        bool idle = true;
        for (const Connection& connection : *now) {
            if (!watch.receivers.empty() && !isReceiver(connection.clientEnd))
                continue;
            bool unknown = false;
            const bool done = connection.clientUnread == 0 && connection.compositorUnread == 0 &&
                              clientDone(connection, unknown);
            if (unknown)
                continue;
            if (!done) {
                idle = false;
                break;
            }
        }
        // The keys may reach the client later than the compositor's answer (mutter hands
        // them on at its next frame): only a client that has run since they went out has
        // handled them, and since the compositor took them where it said so.
        for (const auto& [pid, before] : watch.handedOn.empty() ? watch.marks : watch.handedOn)
            ran = ran || timesRun(pid) != before;
        idleLooks = idle && ran ? idleLooks + 1 : 0;
        if (idleLooks >= 2) {
            watch.marks.clear();
            watch.handedOn.clear();
            return true;
        }
        noteActed();
        pause();
    }
    watch.marks.clear();
    watch.handedOn.clear();
    return false;
}

} // namespace platform::linux_backend
