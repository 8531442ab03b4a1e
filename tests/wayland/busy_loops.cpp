// KORVANE_BUSY_LOOPS=n keeps n processors busy for the whole test program, as on a loaded
// machine: what is typed must still arrive exactly.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct BusyLoops : ::testing::Environment {
    std::vector<pid_t> pids;
    void SetUp() override
    {
        const char* count = std::getenv("KORVANE_BUSY_LOOPS");
        for (int i = 0; count && i < std::atoi(count); ++i) {
            pid_t pid = ::fork();
            if (pid == 0)
                for (;;)
                    asm volatile("");
            pids.push_back(pid);
        }
    }
    void TearDown() override
    {
        for (pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

[[maybe_unused]] ::testing::Environment* const busyLoops = ::testing::AddGlobalTestEnvironment(new BusyLoops);

} // namespace
