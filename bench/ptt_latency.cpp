// Push-to-talk latency: from a key going down to the helper's "PRESSED " line, and from the
// first modifier going up to "RELEASED", with a hot key of Control+Space.
//   ptt_latency sway <helper> <key presser> [times]   under tests/wayland/with-compositor sway:
//     sway's bindings, keys of a virtual keyboard (tests/wayland/key_presser.cpp);
//   ptt_latency kernel <helper> [times]                 under tests/kernel/with-vm:
//     the kernel's keyboards, keys of a uinput keyboard made here.
// The clock starts when the key is handed to the keyboard (a line to the presser, a write to
// uinput), before the compositor or the kernel has it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    std::string pending;
};

Child spawn(std::vector<std::string> arguments)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        std::exit(1);
    close(in[0]);
    close(out[1]);
    child.in = in[1];
    child.out = out[0];
    return child;
}

bool readLine(Child& child, std::string& line)
{
    for (;;) {
        std::size_t newline = child.pending.find('\n');
        if (newline != std::string::npos) {
            line = child.pending.substr(0, newline);
            child.pending.erase(0, newline + 1);
            return true;
        }
        pollfd p{child.out, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            return false;
        char buffer[256];
        ssize_t got = read(child.out, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        child.pending.append(buffer, static_cast<std::size_t>(got));
    }
}

void expect(Child& child, const char* wanted)
{
    std::string line;
    if (!readLine(child, line) || line != wanted) {
        std::fprintf(stderr, "expected %s, got %s\n", wanted, line.c_str());
        std::exit(1);
    }
}

void finish(Child& child)
{
    close(child.in);
    waitpid(child.pid, nullptr, 0);
    close(child.out);
}

constexpr int CTRL = 29;
constexpr int SPACE = 57;

// The keyboard of either way.
Child presser;
int uinput = -1;

void key(int code, bool down)
{
    if (uinput >= 0) {
        input_event events[2]{};
        events[0].type = EV_KEY;
        events[0].code = static_cast<unsigned short>(code);
        events[0].value = down;
        events[1].type = EV_SYN;
        events[1].code = SYN_REPORT;
        if (write(uinput, events, sizeof events) != sizeof events)
            std::exit(1);
        return;
    }
    std::string line = std::string(down ? "down " : "up ") + std::to_string(code) + "\n";
    if (write(presser.in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::exit(1);
}

// The presser answers each key; its answers are read after the measured line.
void settle()
{
    if (uinput >= 0)
        return;
    std::string line;
    while (!presser.pending.empty() || [] { pollfd p{presser.out, POLLIN, 0}; return poll(&p, 1, 50) > 0; }())
        if (!readLine(presser, line))
            break;
}

void report(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%s: %zu times, median %.2f ms, p95 %.2f ms, worst %.2f ms\n", what, values.size(), values[values.size() / 2],
                values[values.size() * 95 / 100], values.back());
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "sway") == 0 && argc < 4)) {
        std::fprintf(stderr, "usage: ptt_latency sway <helper> <key presser> [times] | kernel <helper> [times]\n");
        return 2;
    }
    const bool sway = std::strcmp(argv[1], "sway") == 0;
    const std::string helper = argv[2];
    const int times = std::atoi(argc > (sway ? 4 : 3) ? argv[sway ? 4 : 3] : "200");
    if (sway) {
        presser = spawn({argv[3]});
        expect(presser, "READY");
    } else {
        uinput = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
        ioctl(uinput, UI_SET_EVBIT, EV_KEY);
        for (int code = 1; code < 128; ++code)
            ioctl(uinput, UI_SET_KEYBIT, code);
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        std::snprintf(setup.name, sizeof setup.name, "latency keyboard");
        if (ioctl(uinput, UI_DEV_SETUP, &setup) || ioctl(uinput, UI_DEV_CREATE))
            return 1;
        usleep(200000); // the device node appears before the helper starts
    }
    Child hotKeys = spawn({helper, "--hotkeys", "ctrl+space"});
    expect(hotKeys, "READY");
    std::vector<double> presses, releases;
    for (int i = 0; i < times; ++i) {
        key(CTRL, true);
        settle();
        auto start = std::chrono::steady_clock::now();
        key(SPACE, true);
        expect(hotKeys, "PRESSED 0");
        presses.push_back(since(start));
        settle();
        Child watch = spawn({helper, "--watch-release", "ctrl+space"});
        expect(watch, "READY");
        start = std::chrono::steady_clock::now();
        key(CTRL, false);
        // sway weighs a release binding at the next key event: the user's other key.
        key(SPACE, false);
        expect(watch, "RELEASED");
        releases.push_back(since(start));
        finish(watch);
        settle();
    }
    finish(hotKeys);
    report(sway ? "sway: press to PRESSED" : "kernel: press to PRESSED", presses);
    report(sway ? "sway: Control up (then Space up) to RELEASED" : "kernel: Control up to RELEASED", releases);
    if (sway)
        finish(presser);
    return 0;
}
