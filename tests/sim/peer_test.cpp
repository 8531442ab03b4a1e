/*
 * Runs --peer with a local and a remote port against simulated processes and checks which one is
 * named as holder of the client end of that TCP connection. Tests build descriptor tables by hand,
 * put them in world().processes and compare status and timeline: four lines and 0 for a holder, or
 * 1 and no output. Sockets carry an identity number, so one socket shared by several processes can
 * be told from two sockets with equal ports. World and timeline last from run to run within a
 * test, so a fresh scenario needs sim::reset(), and then uid 502 again if report() is to match.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "inspect/peer.h"

namespace {

using Lines = std::vector<std::string>;

constexpr std::int32_t SOCKINFO_UDP = 1;
constexpr std::uint32_t PROX_FDTYPE_VNODE = 1;

// A port as the socket record holds it: the low 16 bits in network byte order (big-endian in
// memory), with whatever the upper bits happen to hold.
std::uint32_t recordPort(std::uint16_t port, std::uint32_t upperBits = 0)
{
    // Placing the high byte first gives network order on any host. Port 443 is 0x01BB, stored as
    // 01 BB, which a little-endian machine reads back as 0xBB01.
    const unsigned char bytes[2] = {static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port & 0xFF)};
    std::uint16_t stored = 0;
    std::memcpy(&stored, bytes, sizeof stored);
    return (upperBits << 16) | stored;
}

// Descriptors made without a socket number share the identity 0, so tests about distinct sockets
// must pass different numbers.
sim::Descriptor socketDescriptor(std::int32_t fd, std::uint16_t local, std::uint16_t remote, std::int32_t kind = platform::SOCKINFO_TCP,
                                 std::uint64_t socket = 0)
{
    return {fd, platform::PROX_FDTYPE_SOCKET, platform::SocketFdInfo{kind, recordPort(local), recordPort(remote), socket}};
}

// The client end of 50000 → 443 on one particular socket.
sim::Descriptor clientEnd(std::int32_t fd, std::uint64_t socket)
{
    return socketDescriptor(fd, 50000, 443, platform::SOCKINFO_TCP, socket);
}

sim::Process process(sim::Pid pid, std::vector<sim::Descriptor> descriptors, std::string path = "/usr/bin/app", std::uint32_t uid = 501)
{
    sim::Process result;
    result.pid = pid;
    result.uid = uid;
    result.path = std::move(path);
    result.descriptors = std::move(descriptors);
    return result;
}

struct Peer : SimTest {
    void SetUp() override
    {
        SimTest::SetUp();
        // Differs from the 501 that process() gives by default, so a report that mixed up SESSION
        // and SELF_SESSION would show.
        world().uid = 502;
    }
    static Lines report(sim::Pid pid, std::uint32_t uid, const std::string& path)
    {
        return {"0 out PID " + std::to_string(pid), "0 out SESSION " + std::to_string(uid), "0 out IMAGE " + path,
                "0 out SELF_SESSION 502"};
    }
};

TEST_F(Peer, FindsTheClientEndNotTheServerEnd)
{
    // The server end has the same two ports mirrored and is listed first, so a search that ignored
    // direction would name pid 100. The file descriptor ahead of curl's socket has no socket
    // record and must be stepped over.
    world().processes = {
        process(100, {socketDescriptor(3, 443, 50000)}, "/usr/sbin/server", 0),
        process(200, {{0, PROX_FDTYPE_VNODE, std::nullopt}, socketDescriptor(7, 50000, 443)}, "/usr/bin/curl", 501),
    };
    EXPECT_EQ(run({"--peer", "50000", "443"}), 0);
    EXPECT_EQ(timeline(), report(200, 501, "/usr/bin/curl"));

    sim::reset();
    world().uid = 502;
    world().processes = {process(100, {socketDescriptor(3, 443, 50000)}, "/usr/sbin/server", 0)};
    EXPECT_EQ(run({"--peer", "50000", "443"}), 1);
    EXPECT_EQ(timeline(), Lines{});
}

TEST_F(Peer, OneSocketHeldByManyGoesToTheFirstHolderInTheProcessList)
{
    // An inherited descriptor: one socket, in the child and (twice) in the parent.
    for (std::optional<int> counted : {std::optional<int>{}, std::optional<int>{1}}) {
        sim::reset();
        world().uid = 502;
        // Empty means the backend offers no count. A count of 1 agrees with the three descriptors
        // below, because they all refer to socket 77.
        world().tcpSocketCount = counted;
        world().processes = {
            process(900, {clientEnd(4, 77)}, "/child"),
            process(300, {clientEnd(4, 77), clientEnd(9, 77)}, "/parent"),
        };
        EXPECT_EQ(run({"--peer", "50000", "443"}), 0);
        // The order of the list decides, not the pid: 900 comes before 300 and is named.
        EXPECT_EQ(timeline(), report(900, 501, "/child"));
    }
}

TEST_F(Peer, TwoDistinctSocketsWithThesePortsAnswerNobody)
{
    // 127.0.0.1:50000 → 127.0.0.1:443 and [::1]:50000 → [::1]:443 can both exist: the caller
    // cannot be told which one is its own, so neither holder is named.
    struct Case {
        const char* name;
        std::optional<int> counted;
        std::vector<sim::Process> processes;
    };
    const Case cases[] = {
        {"in two processes", std::nullopt, {process(100, {clientEnd(3, 1)}, "/other"), process(200, {clientEnd(5, 2)}, "/client")}},
        // The holder of the other one may be a process whose descriptors cannot be read.
        {"counted by the backend, one holder seen", 2, {process(200, {clientEnd(5, 2)}, "/client")}},
        {"in one process", std::nullopt, {process(100, {clientEnd(3, 1), clientEnd(4, 2)}, "/both")}},
        {"after a shared one", std::nullopt,
         {process(100, {clientEnd(3, 1)}, "/child"), process(150, {clientEnd(3, 1)}, "/parent"),
          process(200, {clientEnd(5, 2)}, "/other")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        // With a count of 2, a single visible holder is not enough to answer. In the last case the
        // search must also go on past two holders of socket 1 to meet socket 2.
        world().tcpSocketCount = c.counted;
        world().processes = c.processes;
        EXPECT_EQ(run({"--peer", "50000", "443"}), 1);
        EXPECT_EQ(timeline(), Lines{});
    }
}

TEST_F(Peer, UnreadableAndUnlikeDescriptorsArePassedOver)
{
    sim::Process closed = process(10, {socketDescriptor(3, 50000, 443)}, "/closed");
    closed.descriptorsReadable = false;
    // The entries before pid 16 each miss for a reason of their own: pid 0, an unreadable table,
    // no socket record, UDP, a file descriptor carrying TCP data, ports that match only one at a
    // time, and no descriptors. None of them may end the search.
    world().processes = {
        process(0, {socketDescriptor(3, 50000, 443)}, "/kernel"),
        closed,
        process(11, {{3, platform::PROX_FDTYPE_SOCKET, std::nullopt}}, "/gone"),
        process(12, {socketDescriptor(3, 50000, 443, SOCKINFO_UDP)}, "/udp"),
        process(13, {{3, PROX_FDTYPE_VNODE, platform::SocketFdInfo{platform::SOCKINFO_TCP, recordPort(50000), recordPort(443)}}},
                "/file"),
        process(14, {socketDescriptor(3, 50000, 444), socketDescriptor(4, 50001, 443)}, "/near"),
        process(15, {}, "/none"),
        process(16, {socketDescriptor(9, 50000, 443)}, "/holder"),
    };
    EXPECT_EQ(run({"--peer", "50000", "443"}), 0);
    EXPECT_EQ(timeline(), report(16, 501, "/holder"));
}

TEST_F(Peer, OnlyTheLowSixteenBitsOfAPortFieldCount)
{
    // The local field becomes 0xDEAD0000, whose low half is port 0. That is a valid request and
    // must match despite the upper bits.
    world().processes = {process(20, {{5, platform::PROX_FDTYPE_SOCKET,
                                       platform::SocketFdInfo{platform::SOCKINFO_TCP, recordPort(0, 0xDEAD), recordPort(8080, 0xBEEF)}}},
                                 "/zero")};
    EXPECT_EQ(run({"--peer", "0", "8080"}), 0);
    EXPECT_EQ(timeline(), report(20, 501, "/zero"));
}

TEST_F(Peer, AShortUserRecordEndsTheSearchWithNothingWritten)
{
    sim::Process first = process(30, {socketDescriptor(3, 50000, 443)});
    // Pid 31 holds the same socket and has a user id, yet it is not tried in place of pid 30. The
    // user id must be known before the first line goes out, or a lone PID line would be left
    // behind.
    first.uid = std::nullopt;
    world().processes = {first, process(31, {socketDescriptor(3, 50000, 443)})};
    EXPECT_EQ(run({"--peer", "50000", "443"}), 1);
    EXPECT_EQ(timeline(), Lines{});
}

TEST_F(Peer, NothingIsWrittenWhenTheProcessesCannotBeListedOrHoldNoSuchSocket)
{
    world().processes = {process(40, {socketDescriptor(3, 50000, 443)})};
    // A matching holder is present, so this failure comes from the listing alone.
    world().processListFails = true;
    EXPECT_EQ(run({"--peer", "50000", "443"}), 1);

    world().processListFails = false;
    // A count of zero outweighs the holder that is still in the list.
    world().tcpSocketCount = 0;
    EXPECT_EQ(run({"--peer", "50000", "443"}), 1);

    world().tcpSocketCount = std::nullopt;
    world().processes.clear();
    EXPECT_EQ(run({"--peer", "50000", "443"}), 1);
    // Covers the three runs together, as nothing resets the timeline between them.
    EXPECT_EQ(timeline(), Lines{});
}

TEST_F(Peer, AnUnreadablePathLeavesTheImageEmptyAndAnIllFormedOneIsRepaired)
{
    // An empty path still yields an IMAGE line and status 0; it does not count as a failed search.
    world().processes = {process(50, {socketDescriptor(3, 50000, 443)}, "")};
    EXPECT_EQ(run({"--peer", "50000", "443"}), 0);
    EXPECT_EQ(timeline(), report(50, 501, ""));

    sim::reset();
    world().uid = 502;
    // The byte FF cannot occur in UTF-8 and becomes U+FFFD, written EF BF BD. The line feed
    // becomes a space, so the path cannot start a second PID line in the report.
    world().processes = {process(51, {socketDescriptor(3, 50000, 443)}, "/opt/\xFFtool\nPID 1")};
    EXPECT_EQ(run({"--peer", "50000", "443"}), 0);
    EXPECT_EQ(timeline(), report(51, 501, "/opt/\xEF\xBF\xBDtool PID 1"));
}

TEST_F(Peer, OwnsConnectionAnswersForOneProcess)
{
    world().processes = {process(60, {socketDescriptor(3, 50000, 443)})};
    // Called directly, without run(). The local port comes before the remote one, so swapping them
    // asks about the server end and gives false.
    EXPECT_TRUE(korvane::ownsConnection(60, 50000, 443));
    EXPECT_FALSE(korvane::ownsConnection(60, 443, 50000));
    EXPECT_FALSE(korvane::ownsConnection(61, 50000, 443)); // no such process
}

} // namespace
