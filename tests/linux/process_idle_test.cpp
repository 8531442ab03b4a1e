// The wait on a client that cannot be asked, against real processes: a child that holds one end
// of a socket pair and reads it, stops, or spins.
#include "platform/linux/process_idle.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::linux_backend::awaitProcessIdle;
using platform::linux_backend::ProcessIdle;

// Far beyond what a starved process takes to read a few bytes and sleep.
constexpr std::uint64_t GENEROUS_US = 60'000'000;

enum class Behaviour {
    reads, // reads whatever comes, sleeping in read between
    spins, // reads whatever comes, never sleeping
};

struct Child {
    pid_t pid = -1;
    int socket = -1; // this process's end

    explicit Child(Behaviour behaviour)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            char buffer[256];
            if (behaviour == Behaviour::reads) {
                while (::read(ends[1], buffer, sizeof buffer) > 0) {
                }
            } else {
                for (;;)
                    (void)::recv(ends[1], buffer, sizeof buffer, MSG_DONTWAIT);
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        socket = ends[0];
    }
    ~Child()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(socket);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void send() const { ASSERT_EQ(::write(socket, "keys", 4), 4); }
};

TEST(ProcessIdle, AProcessThatReadsItsEventsAndSleepsIsIdle)
{
    Child child(Behaviour::reads);
    ASSERT_GT(child.pid, 0);
    child.send();
    // It may not even have started: the wait is for it to read and sleep, however long that takes.
    EXPECT_EQ(awaitProcessIdle(child.pid, GENEROUS_US, GENEROUS_US), ProcessIdle::idle);
}

TEST(ProcessIdle, AStoppedProcessWithBytesUnreadIsBusyAtTheLimitAndIdleOnceContinued)
{
    Child child(Behaviour::reads);
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(awaitProcessIdle(child.pid, GENEROUS_US, GENEROUS_US), ProcessIdle::idle);
    ::kill(child.pid, SIGSTOP);
    child.send();
    // A stopped process neither reads nor sleeps: however long the grace, it is not idle.
    EXPECT_EQ(awaitProcessIdle(child.pid, 300'000, 0), ProcessIdle::busy);
    ::kill(child.pid, SIGCONT);
    EXPECT_EQ(awaitProcessIdle(child.pid, GENEROUS_US, GENEROUS_US), ProcessIdle::idle);
}

TEST(ProcessIdle, AProcessThatNeverSleepsPassesOnceItHasReadEverythingForTheGrace)
{
    Child child(Behaviour::spins);
    ASSERT_GT(child.pid, 0);
    child.send();
    EXPECT_EQ(awaitProcessIdle(child.pid, GENEROUS_US, 100'000), ProcessIdle::idle);
}

TEST(ProcessIdle, AProcessThatCannotBeWatchedIsUnknown)
{
    // No such process; and one that holds no socket.
    EXPECT_EQ(awaitProcessIdle(0, GENEROUS_US, 0), ProcessIdle::unknown);
    pid_t plain = ::fork();
    if (plain == 0) {
        ::close_range(3, ~0u, 0);
        ::pause();
        ::_exit(0);
    }
    EXPECT_EQ(awaitProcessIdle(plain, GENEROUS_US, 0), ProcessIdle::unknown);
    ::kill(plain, SIGKILL);
    ::waitpid(plain, nullptr, 0);
}

} // namespace
