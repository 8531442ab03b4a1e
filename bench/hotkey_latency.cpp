// Measures the time from a hot-key press sent to the X server to the helper's "PRESSED " line.
// Usage: hotkey_latency <helper> [presses]   (run under tests/x11/with-x-server)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

// Starts the helper with pipes on its standard input and output, waits for its READY, then times
// fake F13 presses one at a time through the XTEST extension. Each sample runs from just before
// the press is sent until the matching line has been read back, so it includes the X server, the
// helper and the pipe. Closing the helper's input ends it, and the sorted samples give the printed
// figures.
extern char** environ;

namespace {

constexpr std::uint8_t KEY_F13 = 191;

// Bytes after the newline stay in `pending` for the next call: "READY\nPRE" yields "READY" and
// keeps "PRE". On end of file, an error or 5 s of silence it returns false and leaves `line`
// unchanged.
bool readLine(int fd, std::string& pending, std::string& line)
{
    for (;;) {
        std::size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return false;
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

void fake(xcb_connection_t* connection, std::uint8_t type)
{
    xcb_test_fake_input(connection, type, KEY_F13, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // xcb buffers requests, so an unflushed press would not reach the server while readLine waits.
    xcb_flush(connection);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: hotkey_latency <helper> [presses]\n");
        return 2;
    }
    int presses = argc > 2 ? std::atoi(argv[2]) : 200;
    int in[2], out[2];
    if (pipe(in) || pipe(out))
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // If the child kept this write end, its input would never end and waitpid below would hang.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char command[] = "--hotkeys";
    char accelerator[] = "f13";
    char* args[] = {argv[1], command, accelerator, nullptr};
    pid_t helper = 0;
    if (posix_spawn(&helper, argv[1], &actions, nullptr, args, environ) != 0)
        return 1;
    close(in[0]);
    close(out[1]);

    std::string pending, line;
    // READY follows registration; a failed accelerator prints FAILED first, which also stops here.
    if (!readLine(out[0], pending, line) || line != "READY") {
        std::fprintf(stderr, "no READY: %s\n", line.c_str());
        return 1;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::vector<double> latencies;
    for (int i = 0; i < presses; ++i) {
        auto start = std::chrono::steady_clock::now();
        fake(connection, XCB_KEY_PRESS);
        if (!readLine(out[0], pending, line) || line != "PRESSED 0") {
            std::fprintf(stderr, "unexpected: %s\n", line.c_str());
            return 1;
        }
        auto end = std::chrono::steady_clock::now();
        latencies.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // Sent after the clock stops, so the release is not measured.
        fake(connection, XCB_KEY_RELEASE);
        usleep(5000);
    }
    close(in[1]);
    waitpid(helper, nullptr, 0);
    std::sort(latencies.begin(), latencies.end());
    // Truncates to a lower rank: with 200 samples, 0.95 * 199 = 189.05 picks index 189.
    auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    std::printf("hot-key press to PRESSED: %d presses, median %.3f ms, p95 %.3f ms, max %.3f ms\n", presses, at(0.5),
                at(0.95), latencies.back());
    return 0;
}
