// Process information from /proc against real loopback connections and real processes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "loopback.h"
#include "platform/processes.h"

namespace {

using korvane_test::connectLoopback;
using korvane_test::Loopback;

// The address family a parameterised test runs on, with the name that appears in its output.
struct Family {
    const char* name;
    int family;
};

constexpr std::array FAMILIES = {Family{"IPv4", AF_INET}, Family{"IPv6", AF_INET6}};

// GoogleTest finds this by argument-dependent lookup and prints the family's name instead of the
// bytes of the struct.
void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

std::string familyName(const testing::TestParamInfo<Family>& info) { return info.param.name; }

// The loopback connection of the family, or a skipped test when the family is unavailable.
#define CONNECT_OR_SKIP(loopback, family)                                                                   \
    std::optional<Loopback> loopback = connectLoopback(family);                                             \
    if (!loopback)                                                                                          \
        GTEST_SKIP() << "no loopback connection of this family";

// Asks for the size first, then fetches the records. Both answers are in bytes, not records. The
// 16 spare records leave room for descriptors opened between the two calls; a process that cannot
// be listed gives an empty vector.
std::vector<platform::ProcFdInfo> descriptorsOf(platform::Pid pid)
{
    int size = platform::listFileDescriptors(pid, nullptr, 0);
    if (size <= 0)
        return {};
    std::vector<platform::ProcFdInfo> records(static_cast<std::size_t>(size) / sizeof(platform::ProcFdInfo) + 16);
    int written = platform::listFileDescriptors(pid, records.data(), static_cast<int>(records.size() * sizeof(records[0])));
    records.resize(written > 0 ? static_cast<std::size_t>(written) / sizeof(platform::ProcFdInfo) : 0);
    return records;
}

// Nothing means the descriptor is not in the list, which callers can tell apart from a listed one
// of another type.
std::optional<std::uint32_t> typeOf(const std::vector<platform::ProcFdInfo>& records, int fd)
{
    for (const platform::ProcFdInfo& record : records)
        if (record.proc_fd == fd)
            return record.proc_fdtype;
    return std::nullopt;
}

std::string selfExecutable()
{
    std::array<char, 4096> path{};
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

// The exact output of the helper when it finds a holder. The image is this test's own executable
// even for another pid, because the holders are forked from it without an exec. SELF_SESSION is
// the user of the helper, which it inherits from this process.
std::string peerReport(pid_t pid, uid_t session)
{
    return "PID " + std::to_string(pid) + "\nSESSION " + std::to_string(session) + "\nIMAGE " + selfExecutable() +
           "\nSELF_SESSION " + std::to_string(getuid()) + "\n";
}

// The ports are passed as the client end sees them, local first and remote second; swapping them
// asks for the server end. A wrapper is a command line that the helper is run under.
korvane_test::ChildResult runPeer(std::uint16_t clientPort, std::uint16_t serverPort,
                                  const std::vector<std::string>& wrapper = {})
{
    // LeakSanitizer, in sanitized builds, cannot work under a tracer such as strace.
    std::vector<std::pair<std::string, std::string>> environment;
    if (!wrapper.empty())
        environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    return korvane_test::runHelper({"--peer", std::to_string(clientPort), std::to_string(serverPort)}, environment,
                                   wrapper);
}

TEST(Processes, ListsEveryProcessInAscendingOrder)
{
    int count = platform::listAllPids(nullptr, 0);
    ASSERT_GT(count, 0);
    // The buffer is passed as a size in bytes, but the answer is a number of pids, unlike the
    // descriptor list, which answers in bytes. The 64 spare places allow for processes started
    // between the calls.
    std::vector<platform::Pid> pids(static_cast<std::size_t>(count) + 64);
    int written = platform::listAllPids(pids.data(), static_cast<int>(pids.size() * sizeof(platform::Pid)));
    ASSERT_GT(written, 0);
    pids.resize(static_cast<std::size_t>(written));
    // The order matters beyond this test: the holder reported for a shared socket is expected to
    // be the one with the lowest pid.
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
    EXPECT_NE(std::find(pids.begin(), pids.end(), getpid()), pids.end());
    EXPECT_NE(std::find(pids.begin(), pids.end(), 1), pids.end());
}

TEST(Processes, DescribesItsOwnProcess)
{
    platform::ProcBsdInfo info;
    EXPECT_EQ(platform::bsdInfo(getpid(), info), platform::PROC_BSDINFO_SIZE);
    // The uid is the effective one, which ReportsTheEffectiveUserOfTheHolder checks again with a
    // process whose real and effective users differ.
    EXPECT_EQ(info.pbi_uid, geteuid());
    EXPECT_EQ(platform::executablePath(getpid()), selfExecutable());

    std::ifstream commFile("/proc/self/comm");
    std::string comm;
    std::getline(commFile, comm);
    std::array<char, 256> name{};
    EXPECT_EQ(platform::processName(getpid(), name.data(), name.size()), static_cast<int>(comm.size()));
    EXPECT_EQ(std::string(name.data()), comm);
    // A short buffer still holds a terminated prefix.
    std::array<char, 4> shortName{};
    // Four bytes hold three characters and the terminator, and the result counts only the
    // characters. This relies on the name of the test program being at least three characters
    // long.
    EXPECT_EQ(platform::processName(getpid(), shortName.data(), shortName.size()), 3);
    EXPECT_EQ(std::string(shortName.data()), comm.substr(0, 3));
}

TEST(Processes, PassesOverAProcessThatIsGone)
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    // The child must be reaped before the queries: until then it is a zombie, still has its entry
    // under /proc and would still be found.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);

    platform::SocketFdInfo socketInfo;
    platform::ProcBsdInfo bsd;
    std::array<char, 256> name{};
    EXPECT_LE(platform::listFileDescriptors(child, nullptr, 0), 0);
    EXPECT_NE(platform::socketFdInfo(child, 0, socketInfo), platform::SOCKET_FDINFO_SIZE);
    EXPECT_NE(platform::bsdInfo(child, bsd), platform::PROC_BSDINFO_SIZE);
    EXPECT_EQ(platform::executablePath(child), "");
    EXPECT_LE(platform::processName(child, name.data(), name.size()), 0);
}

TEST(Processes, OtherDescriptorsAreNoTcpSockets)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(udp, 0);
    platform::countTcpSockets(1, 1); // reads the socket tables anew

    std::vector<platform::ProcFdInfo> records = descriptorsOf(getpid());
    // A pipe missing from the list falls back to the socket type and fails too, so this checks
    // both that the pipe is listed and that it is not a socket.
    EXPECT_NE(typeOf(records, pipeEnds[0]).value_or(platform::PROX_FDTYPE_SOCKET), platform::PROX_FDTYPE_SOCKET);
    EXPECT_EQ(typeOf(records, udp), platform::PROX_FDTYPE_SOCKET);

    platform::SocketFdInfo info;
    EXPECT_NE(platform::socketFdInfo(getpid(), pipeEnds[0], info), platform::SOCKET_FDINFO_SIZE);
    // A UDP socket is described in full, like any socket; only its kind keeps it from being taken
    // for a TCP one.
    ASSERT_EQ(platform::socketFdInfo(getpid(), udp, info), platform::SOCKET_FDINFO_SIZE);
    EXPECT_NE(info.soi_kind, platform::SOCKINFO_TCP);
    close(udp);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

// Runs each test once for IPv4 and once for IPv6; a family without a loopback connection is
// skipped, not failed.
class ProcessesOnFamily : public testing::TestWithParam<Family> {};
INSTANTIATE_TEST_SUITE_P(Loopback, ProcessesOnFamily, testing::ValuesIn(FAMILIES), familyName);

TEST_P(ProcessesOnFamily, ReportsBothEndsWithTheirPortsInNetworkOrder)
{
    CONNECT_OR_SKIP(loopback, GetParam().family);
    // Both ends live in this process, yet each query counts one: the first port is matched with
    // the local side and the second with the remote side. Matching either way round would give 2.
    EXPECT_EQ(platform::countTcpSockets(loopback->clientPort, loopback->serverPort), 1);
    EXPECT_EQ(platform::countTcpSockets(loopback->serverPort, loopback->clientPort), 1);
    // The listener's remote port is 0, compared like any other port.
    EXPECT_EQ(platform::countTcpSockets(loopback->serverPort, 0), 1);

    std::vector<platform::ProcFdInfo> records = descriptorsOf(getpid());
    struct End {
        int fd;
        std::uint16_t local;
        std::uint16_t remote;
    };
    // The two ends have the same ports in opposite roles, so a mix-up of local and remote shows on
    // both.
    for (End end : {End{loopback->client, loopback->clientPort, loopback->serverPort},
                    End{loopback->server, loopback->serverPort, loopback->clientPort}}) {
        EXPECT_EQ(typeOf(records, end.fd), platform::PROX_FDTYPE_SOCKET);
        platform::SocketFdInfo info;
        ASSERT_EQ(platform::socketFdInfo(getpid(), end.fd, info), platform::SOCKET_FDINFO_SIZE);
        EXPECT_EQ(info.soi_kind, platform::SOCKINFO_TCP);
        // The record keeps ports in network byte order: on a little-endian machine port 8080
        // (0x1F90) reads as 0x901F.
        EXPECT_EQ(info.insi_lport, htons(end.local));
        EXPECT_EQ(info.insi_fport, htons(end.remote));
        EXPECT_NE(info.soi_pcb, 0u);
    }
    closeLoopback(*loopback);
}

TEST_P(ProcessesOnFamily, ClosedOrUnknownConnectionsCannotExist)
{
    CONNECT_OR_SKIP(loopback, GetParam().family);
    std::uint16_t clientPort = loopback->clientPort;
    std::uint16_t serverPort = loopback->serverPort;
    // The client port is in use here, but no socket has it at both ends, so matching on one port
    // alone would be caught.
    EXPECT_EQ(platform::countTcpSockets(clientPort, clientPort), 0);
    // A closed end stays listed for a while (FIN_WAIT, TIME_WAIT), but no process holds it.
    closeLoopback(*loopback);
    EXPECT_EQ(platform::countTcpSockets(clientPort, serverPort), 0);
}

class PeerCommand : public testing::TestWithParam<Family> {};
INSTANTIATE_TEST_SUITE_P(Loopback, PeerCommand, testing::ValuesIn(FAMILIES), familyName);

TEST_P(PeerCommand, FindsTheProcessHoldingTheClientEnd)
{
    CONNECT_OR_SKIP(loopback, GetParam().family);
    // This process holds the client end, the server end and the listener, so its pid is the answer
    // whichever end matches; the next test tells the ends apart.
    korvane_test::ChildResult result = runPeer(loopback->clientPort, loopback->serverPort);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, peerReport(getpid(), geteuid()));
    EXPECT_EQ(result.err, "");
    closeLoopback(*loopback);
}

TEST_P(PeerCommand, TheServerEndDoesNotMatch)
{
    CONNECT_OR_SKIP(loopback, GetParam().family);
    // This process keeps only the server end; a later child keeps only the client end.
    korvane_test::Holder holder = korvane_test::forkHolder({loopback->server, loopback->listener});
    ASSERT_GT(holder.pid, 0);
    close(loopback->client);
    // Without this, closeLoopback would close the same number again, which by then may belong to
    // another descriptor.
    loopback->client = -1;

    korvane_test::ChildResult result = runPeer(loopback->clientPort, loopback->serverPort);
    EXPECT_EQ(result.status, 0);
    // If the server end matched as well, the helper would meet two sockets in two processes and
    // could not name the child alone.
    EXPECT_EQ(result.out, peerReport(holder.pid, geteuid()));
    korvane_test::releaseHolder(holder);
    closeLoopback(*loopback);
}

TEST_P(PeerCommand, ASharedSocketIsReportedForTheFirstProcessOfTheList)
{
    CONNECT_OR_SKIP(loopback, GetParam().family);
    // With nothing to drop, the child shares the very same sockets. This is one socket with two
    // holders, unlike the two separate sockets with equal ports further down, which get no answer.
    korvane_test::Holder holder = korvane_test::forkHolder({});
    ASSERT_GT(holder.pid, 0);
    korvane_test::ChildResult result = runPeer(loopback->clientPort, loopback->serverPort);
    EXPECT_EQ(result.status, 0);
    // The child's pid is usually the higher one, but pids wrap around, so the lower of the two is
    // worked out.
    EXPECT_EQ(result.out, peerReport(std::min(getpid(), holder.pid), geteuid()));
    korvane_test::releaseHolder(holder);
    closeLoopback(*loopback);
}

TEST_P(PeerCommand, ReportsTheEffectiveUserOfTheHolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changing the user of a process needs root";
    CONNECT_OR_SKIP(loopback, GetParam().family);
    constexpr uid_t NOBODY = 65534;
    // Only the child's effective user changes, while its real user stays root. A report built from
    // the real uid would show 0 instead of 65534.
    korvane_test::Holder holder =
        korvane_test::forkHolder({loopback->server, loopback->listener}, NOBODY);
    ASSERT_GT(holder.pid, 0);
    close(loopback->client);
    loopback->client = -1;

    korvane_test::ChildResult result = runPeer(loopback->clientPort, loopback->serverPort);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, peerReport(holder.pid, NOBODY));
    korvane_test::releaseHolder(holder);
    closeLoopback(*loopback);
}

TEST_P(PeerCommand, FallsBackToTheProcTablesWithoutSocketDiagnostics)
{
    // strace makes every socket() call of the helper fail, as where netlink is not allowed.
    const std::vector<std::string> noSockets = {"strace", "-f", "-o", "/dev/null", "-e", "inject=socket:error=EACCES"};
    // Run without arguments, the helper prints its usage. Seeing that text proves that strace is
    // installed, may trace and did start the helper; otherwise the test is skipped.
    if (korvane_test::runHelper({}, {}, noSockets).err.find("usage:") == std::string::npos)
        GTEST_SKIP() << "strace cannot run the helper here";
    CONNECT_OR_SKIP(loopback, GetParam().family);
    korvane_test::ChildResult hit = runPeer(loopback->clientPort, loopback->serverPort, noSockets);
    EXPECT_EQ(hit.status, 0);
    EXPECT_EQ(hit.out, peerReport(getpid(), geteuid()));
    // The same port at both ends matches nothing, so the tables must also give a proper miss, not
    // merely a hit.
    korvane_test::ChildResult miss = runPeer(loopback->clientPort, loopback->clientPort, noSockets);
    EXPECT_EQ(miss.status, 1);
    EXPECT_EQ(miss.out, "");
    closeLoopback(*loopback);
}

TEST_P(PeerCommand, AMissPrintsNothing)
{
    CONNECT_OR_SKIP(loopback, GetParam().family);
    std::uint16_t clientPort = loopback->clientPort;
    std::uint16_t serverPort = loopback->serverPort;
    // The first miss is asked while the connection is open and the second after both ends are
    // closed, since a closed connection may stay in the kernel's tables for a while with no
    // process holding it.
    korvane_test::ChildResult unknown = runPeer(clientPort, clientPort);
    closeLoopback(*loopback);
    korvane_test::ChildResult closed = runPeer(clientPort, serverPort);
    for (const korvane_test::ChildResult& result : {unknown, closed}) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
}

} // namespace

namespace {

// The same two ports over IPv4 and IPv6: two distinct connections; nothing when IPv6 or the
// ports are unavailable.
std::optional<std::pair<Loopback, Loopback>> samePortsOverBothFamilies()
{
    std::optional<Loopback> v4 = connectLoopback(AF_INET);
    if (!v4)
        return std::nullopt;
    // The IPv4 ports were picked by the kernel, and IPv6 has to get those same numbers. Either may
    // be taken there, so this can fail even where IPv6 works.
    std::optional<Loopback> v6 = connectLoopback(AF_INET6, v4->clientPort, v4->serverPort);
    if (!v6) {
        korvane_test::closeLoopback(*v4);
        return std::nullopt;
    }
    // Loopback has no destructor, so copying the numbers into the pair closes nothing; the caller
    // must close both connections.
    return std::pair{*v4, *v6};
}

TEST(PeerCommandOverBothFamilies, TwoDistinctSocketsWithThePortsAnswerNobody)
{
    struct Case {
        const char* name;
        bool v6InAnotherProcess;
        std::vector<std::string> wrapper;
    };
    const std::vector<std::string> noSockets = {"strace", "-f", "-o", "/dev/null", "-e", "inject=socket:error=EACCES"};
    // Checked once before the loop, so that without strace only the case that needs it is passed
    // over and the others still run.
    const bool straceWorks = korvane_test::runHelper({}, {}, noSockets).err.find("usage:") != std::string::npos;
    const Case cases[] = {
        // This process is the real client over IPv4, another holds the IPv6 one.
        {"in two processes", true, {}},
        {"in one process", false, {}},
        {"from the /proc tables", true, noSockets},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.wrapper.empty() && !straceWorks)
            continue;
        std::optional<std::pair<Loopback, Loopback>> pairs = samePortsOverBothFamilies();
        if (!pairs)
            GTEST_SKIP() << "no IPv6 loopback connection on the same ports";
        auto& [v4, v6] = *pairs;
        korvane_test::Holder holder;
        if (c.v6InAnotherProcess) {
            // The child drops the IPv4 descriptors and keeps the IPv6 ones; closing those here
            // leaves each connection with one process. The fork has to come first, or the child
            // would inherit nothing to hold.
            holder = korvane_test::forkHolder({v4.client, v4.server, v4.listener});
            ASSERT_GT(holder.pid, 0);
            korvane_test::closeLoopback(v6);
        }
        korvane_test::ChildResult result = runPeer(v4.clientPort, v4.serverPort, c.wrapper);
        // This process does hold the IPv4 client, but the ports alone cannot say which of the two
        // connections is meant, so the helper must report a miss and not pick one.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        // With the IPv6 connection gone, the IPv4 client is the answer again.
        if (holder.pid > 0)
            korvane_test::releaseHolder(holder);
        // In the one-process case this closes the IPv6 connection. Where another process held it,
        // the descriptors here are already -1 and the call does nothing.
        korvane_test::closeLoopback(v6);
        // The second run shows that the miss came from the ambiguity: the same ports and wrapper
        // give an answer once a single client is left.
        korvane_test::ChildResult alone = runPeer(v4.clientPort, v4.serverPort, c.wrapper);
        EXPECT_EQ(alone.status, 0);
        EXPECT_EQ(alone.out, peerReport(getpid(), geteuid()));
        korvane_test::closeLoopback(v4);
    }
}

} // namespace
