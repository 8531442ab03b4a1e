// The kernel keyboard under a compositor that offers no way to post keys (weston, headless, in
// the virtual machine). Headless weston reads no input devices, so the test plays the
// compositor's part: it opens every new keyboard, as libinput does, and reads its keys, which it
// turns into text with the compositor's keymap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/input.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "x_children.h"

namespace {

// What each wait allows: far beyond what the slowest guest takes (software emulation beside
// busy loops), since every wait ends at its event.
constexpr std::chrono::seconds EVENT_CAP{120};

using korvane_x11_test::Child;
using korvane_x11_test::finishChild;
using korvane_x11_test::Outcome;
using korvane_x11_test::readLine;
using korvane_x11_test::startChild;

// weston without a seat, on a socket of the test's own.
struct Weston {
    Child child;
    std::string runtime = "/tmp/korvane-weston";
    Weston()
    {
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        child = startChild("/usr/bin/weston", {"--backend=headless-backend.so", "--socket=wayland-k", "--idle-time=0"});
        const std::string socket = runtime + "/wayland-k";
        for (auto until = std::chrono::steady_clock::now() + EVENT_CAP;
             std::chrono::steady_clock::now() < until && ::access(socket.c_str(), F_OK) != 0;)
            ::usleep(20000);
        EXPECT_EQ(::access(socket.c_str(), F_OK), 0) << "weston did not start";
        ::setenv("WAYLAND_DISPLAY", "wayland-k", 1);
    }
    ~Weston()
    {
        ::kill(child.pid, SIGTERM);
        finishChild(child);
    }
};

// Plays the compositor: opens each keyboard that appears and keeps the keys it sends.
struct DeviceReader {
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed; // a key read or a device gone
    std::vector<std::pair<int, bool>> keys; // evdev code, down
    int devicesGone = 0;
    std::thread thread{[this] { run(); }};

    ~DeviceReader()
    {
        stop = true;
        thread.join();
    }
    void run()
    {
        int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(watch, "/dev/input", IN_CREATE);
        std::vector<int> devices;
        while (!stop) {
            std::vector<pollfd> watched{{watch, POLLIN, 0}};
            for (int fd : devices)
                watched.push_back({fd, POLLIN, 0});
            ::poll(watched.data(), watched.size(), 20);
            alignas(inotify_event) char buffer[4096];
            for (ssize_t got = ::read(watch, buffer, sizeof buffer), at = 0; got > 0 && at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name).rfind("event", 0) == 0) {
                    int fd = ::open(("/dev/input/" + std::string(event->name)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        devices.push_back(fd);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            for (std::size_t i = devices.size(); i-- > 0;) {
                input_event events[64];
                ssize_t got = ::read(devices[i], events, sizeof events);
                if (got < 0 && errno == ENODEV) {
                    ::close(devices[i]);
                    devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(i));
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        ++devicesGone;
                    }
                    changed.notify_all();
                    continue;
                }
                {
                    std::lock_guard<std::mutex> guard(lock);
                    for (ssize_t at = 0; got > 0 && at < got / static_cast<ssize_t>(sizeof(input_event)); ++at)
                        if (events[at].type == EV_KEY)
                            keys.emplace_back(events[at].code, events[at].value != 0);
                }
                changed.notify_all();
            }
        }
        for (int fd : devices)
            ::close(fd);
        ::close(watch);
    }
    // The keys read so far, once the helper's keyboard is gone.
    std::vector<std::pair<int, bool>> keysOnceGone(int gone)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (changed.wait_for(guard, EVENT_CAP, [&] { return devicesGone >= gone; }))
            return keys;
        ADD_FAILURE() << "the helper's keyboard is still there";
        return {};
    }
    // Waits until the first keys have been read; false when none came.
    bool keysCame()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, EVENT_CAP, [&] { return !keys.empty(); });
    }
};

// The text that the keys type in weston's keymap (xkbcommon's default, as the test sets it).
std::string typedText(const std::vector<std::pair<int, bool>>& keys)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = xkb_state_new(keymap);
    std::string text;
    for (const auto& [code, down] : keys) {
        if (down) {
            char utf8[16] = {};
            xkb_state_key_get_utf8(state, code + 8, utf8, sizeof utf8);
            text += utf8;
        }
        xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    }
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return text;
}

bool nothingLeftDown(const std::vector<std::pair<int, bool>>& keys)
{
    std::vector<bool> held(KEY_CNT, false);
    for (const auto& [code, down] : keys)
        held[code] = down;
    for (bool isHeld : held)
        if (isHeld)
            return false;
    return true;
}

TEST(KernelKeyboard, TypesPastesAndPressesChordsThroughAKeyboardOfItsOwn)
{
    Weston weston;
    DeviceReader reader;
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string typed; // as the keys type it; a Control chord gives its control character
        std::string error = {}; // the start of what a refused run says
    };
    const Case cases[] = {
        {{"--type"}, "Hello, World! 1+1=2\n", "Hello, World! 1+1=2\r"},
        {{"--type"}, "~`\"{}|<>?", "~`\"{}|<>?"},
        // A line break of CR and LF at the end of one piece of 16 and the start of the next.
        {{"--type"}, "0123456789abcde\r\nf", "0123456789abcde\rf"},
        {{"--paste"}, "", "\x16"},
        {{"--send-chord", "ctrl+shift+a", "sleep:10", "b"}, "", "\x01" "b"},
        // A character that no key types refuses the whole text before its first key, as under
        // GNOME and KDE: the pieces of 16 before the one that holds it are not typed either.
        {{"--type"}, "0123456789abcdef, then 😀", "", "cannot type U+1F600"},
    };
    int gone = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.input);
        Outcome outcome = korvane_x11_test::runHelper(c.arguments, c.input);
        EXPECT_EQ(outcome.status, c.error.empty() ? 0 : 1) << outcome.err;
        EXPECT_EQ(outcome.err.substr(0, c.error.size()), c.error);
        EXPECT_NE(outcome.out.find("trusted=1"), std::string::npos) << outcome.out;
        const std::vector<std::pair<int, bool>> keys = reader.keysOnceGone(++gone);
        {
            std::lock_guard<std::mutex> guard(reader.lock);
            reader.keys.clear();
        }
        EXPECT_EQ(typedText(keys), c.typed);
        EXPECT_TRUE(nothingLeftDown(keys));
        if (c.arguments[0] == "--paste") {
            const std::vector<std::pair<int, bool>> paste = {{KEY_LEFTCTRL, true}, {KEY_V, true}, {KEY_V, false}, {KEY_LEFTCTRL, false}};
            EXPECT_EQ(keys, paste);
        }
    }
}

TEST(KernelKeyboard, AKilledRunTakesItsKeyboardAlong)
{
    Weston weston;
    DeviceReader reader;
    Child helper = startChild(KORVANE_HELPER_PATH, {"--type"});
    const std::string text(5000, 'x');
    ASSERT_EQ(::write(helper.input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    korvane_x11_test::closeInput(helper);
    // Killed in the middle of the text, as soon as some of it has come, however long that takes.
    const bool came = reader.keysCame();
    ::kill(helper.pid, SIGKILL);
    finishChild(helper);
    ASSERT_TRUE(came) << "no key came from the helper";
    const std::vector<std::pair<int, bool>> keys = reader.keysOnceGone(1);
    EXPECT_FALSE(keys.empty());
    // Cut short: the whole text is a down and an up for each character.
    EXPECT_LT(keys.size(), 2 * text.size());
    // The kernel lets go of what the killed run held when its keyboard went away.
    EXPECT_TRUE(nothingLeftDown(keys));
}

} // namespace
