#include "platform/linux/kernel/uinput_keyboard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <span>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/typist.h"
#include "platform/linux/wayland/compositor.h"

namespace platform::kernel {
namespace {

using linux_backend::KeyAction;

// A compositor that reads the kernel's devices opens a new keyboard within a few milliseconds;
// one that has not after this reads none.
constexpr int TAKE_LIMIT_MS = 2000;
// The kernel's queue of each reader of the device holds a few characters' keys and drops them
// all when it overflows; nothing tells when the compositor has read them (a read of the node
// raises no inotify event here), so the keys go out paced: two key events at a
// time, 2 ms apart, so that a reader that lags by 30 ms loses nothing.
constexpr std::size_t KEYS_PER_WRITE = 2;
constexpr useconds_t WRITE_GAP_US = 2000;

// Nothing here allocates before the first key: start-up pays nothing for it.
struct Keyboard {
    int fd = -1;
    int watch = -1;          // inotify on /dev/input: who opens our node
    std::string node;        // "event7"
    bool failed = false;
};

Keyboard keyboard;
CompositorKeymapSource keymapSource = nullptr;

std::uint64_t nowUs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Waits for an inotify event of this mask on our node; false after the limit.
bool waitForNode(std::uint32_t mask, int limitMs)
{
    const std::uint64_t deadline = nowUs() + std::uint64_t(limitMs) * 1000;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t got = ::read(keyboard.watch, buffer, sizeof buffer);
        for (ssize_t at = 0; got > 0 && at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & mask) && event->len > 0 && keyboard.node == event->name)
                return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        const std::uint64_t now = nowUs();
        if (now >= deadline)
            return false;
        pollfd watched{keyboard.watch, POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>((deadline - now) / 1000 + 1));
    }
}

// The event node of the device just made, from sysfs.
std::string eventNode(int fd)
{
    char name[64] = {};
    if (::ioctl(fd, UI_GET_SYSNAME(sizeof name - 1), name) < 0)
        return {};
    const std::string folder = std::string("/sys/devices/virtual/input/") + name;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return {};
    std::string node;
    while (dirent* entry = ::readdir(directory))
        if (std::strncmp(entry->d_name, "event", 5) == 0)
            node = entry->d_name;
    ::closedir(directory);
    return node;
}

void destroyKeyboard()
{
    if (keyboard.fd < 0)
        return;
    ::ioctl(keyboard.fd, UI_DEV_DESTROY);
    ::close(keyboard.fd);
    keyboard.fd = -1;
}

// Makes the keyboard and waits until the compositor has opened it.
bool makeKeyboard()
{
    if (keyboard.fd >= 0 || keyboard.failed)
        return !keyboard.failed;
    keyboard.failed = true;
    keyboard.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Watched before the device exists, so that no open of it goes unseen.
    if (keyboard.watch < 0 || ::inotify_add_watch(keyboard.watch, "/dev/input", IN_OPEN) < 0)
        return false;
    keyboard.fd = ::open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (keyboard.fd < 0)
        return false;
    ::ioctl(keyboard.fd, UI_SET_EVBIT, EV_KEY);
    ::ioctl(keyboard.fd, UI_SET_EVBIT, EV_SYN);
    // Every key that an X keycode can name.
    for (int code = 1; code < 248; ++code)
        ::ioctl(keyboard.fd, UI_SET_KEYBIT, code);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::snprintf(setup.name, sizeof setup.name, "korvane-dictation-helper keyboard");
    if (::ioctl(keyboard.fd, UI_DEV_SETUP, &setup) < 0 || ::ioctl(keyboard.fd, UI_DEV_CREATE) < 0) {
        destroyKeyboard();
        return false;
    }
    keyboard.node = eventNode(keyboard.fd);
    if (keyboard.node.empty() || !waitForNode(IN_OPEN, TAKE_LIMIT_MS)) {
        destroyKeyboard();
        return false;
    }
    // Gone with the process, however it ends; the compositor then lets go of its keys.
    std::atexit(destroyKeyboard);
    keyboard.failed = false;
    return true;
}

// Writes the actions, a few at a time; false when the device took them not.
bool send(std::span<const KeyAction> actions)
{
    for (std::size_t from = 0; from < actions.size(); from += KEYS_PER_WRITE) {
        std::vector<input_event> events;
        for (const KeyAction& action : actions.subspan(from, std::min(KEYS_PER_WRITE, actions.size() - from))) {
            if (action.code >= KEY_CNT)
                continue;
            input_event key{};
            key.type = EV_KEY;
            key.code = action.code;
            key.value = action.down ? 1 : 0;
            input_event report{};
            report.type = EV_SYN;
            report.code = SYN_REPORT;
            events.push_back(key);
            events.push_back(report);
        }
        const std::size_t size = events.size() * sizeof(input_event);
        if (size > 0 && ::write(keyboard.fd, events.data(), size) != static_cast<ssize_t>(size))
            return false;
        ::usleep(WRITE_GAP_US);
    }
    return true;
}

std::optional<std::string> begin()
{
    if (makeKeyboard())
        return std::nullopt;
    return std::string();
}

std::optional<linux_backend::CurrentKeymap> keymap()
{
    return keymapSource ? keymapSource() : std::nullopt;
}

// What is written is the compositor's to read: nothing to wait for but the pace above.
bool written() { return true; }

constexpr linux_backend::KeySender KERNEL_KEYS{
    begin,
    keymap,
    send,
    written,
    wayland::compositorFd,
    "cannot type U+%04X: no key of the compositor's keyboard layout types it; nothing of the text was typed\n",
    "",
    "typing stopped: the run's kernel keyboard took no more keys\n",
    0,
    true,
};

bool usable()
{
    return uinputWritable() && keymap().has_value();
}

linux_backend::KeyboardCalls calls;

} // namespace

bool uinputWritable() { return ::access("/dev/uinput", W_OK) == 0; }

const linux_backend::KeyboardCalls& uinputKeyboardCalls(const linux_backend::KeyboardCalls& base, CompositorKeymapSource source)
{
    keymapSource = source;
    calls = linux_backend::typistKeyboard<KERNEL_KEYS>(usable, usable, base.heldModifiers, base.lost);
    return calls;
}

} // namespace platform::kernel
