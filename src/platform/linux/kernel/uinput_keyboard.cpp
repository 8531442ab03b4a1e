#include "platform/linux/kernel/uinput_keyboard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/client_intake.h"
#include "platform/linux/key_positions.h"
#include "platform/linux/key_strokes.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/streams.h"

namespace platform::kernel {
namespace {

using linux_backend::KeyAction;

// A compositor that reads the kernel's devices opens a new keyboard within a few milliseconds;
// one that has not after this reads none.
constexpr int TAKE_LIMIT_MS = 2000;
// The kernel's queue of each reader of the device holds a few characters' keys and drops them
// all when it overflows; nothing tells when the compositor has read them (a read of the node
// raises no inotify event here), so the characters go out paced: at 2 ms each, the compositor
// must read once every few characters.
constexpr useconds_t BATCH_GAP_US = 2000;

struct Keyboard {
    int fd = -1;
    int watch = -1;          // inotify on /dev/input: who opens our node
    std::string node;        // "event7"
    std::vector<bool> down = std::vector<bool>(KEY_CNT, false);
    // The key-ups of chords still to come, by key position.
    std::map<KeyCode, std::vector<KeyAction>> pendingUps;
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

// Writes the actions at once and waits for the compositor to read them.
bool send(const std::vector<KeyAction>& actions)
{
    if (actions.empty())
        return true;
    std::vector<input_event> events;
    for (const KeyAction& action : actions) {
        if (action.code >= KEY_CNT)
            continue;
        // A key already down is not pressed again, nor let go by a chord that found it down.
        if (keyboard.down[action.code] == action.down)
            continue;
        keyboard.down[action.code] = action.down;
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
    if (events.empty())
        return true;
    const std::size_t size = events.size() * sizeof(input_event);
    if (::write(keyboard.fd, events.data(), size) != static_cast<ssize_t>(size))
        return false;
    ::usleep(BATCH_GAP_US);
    return true;
}

std::optional<linux_backend::CurrentKeymap> keymap()
{
    return keymapSource ? keymapSource() : std::nullopt;
}

bool typeText(const std::u16string& units)
{
    std::optional<linux_backend::CurrentKeymap> current = keymap();
    if (!current)
        return false;
    // The text comes in pieces: a surrogate pair split between two is typed whole, and a line
    // break of CR and LF split between two is one Return.
    static char16_t pendingHigh = 0;
    static bool endedWithCarriageReturn = false;
    std::u16string whole;
    if (pendingHigh)
        whole += pendingHigh;
    whole += units;
    pendingHigh = 0;
    if (!whole.empty() && whole.back() >= 0xD800 && whole.back() < 0xDC00) {
        pendingHigh = whole.back();
        whole.pop_back();
    }
    std::u32string text;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        char32_t c = whole[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < whole.size() && whole[i + 1] >= 0xDC00 && whole[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (whole[++i] - 0xDC00);
        text += c;
    }
    if (endedWithCarriageReturn && !text.empty() && text.front() == U'\n')
        text.erase(0, 1);
    // A CR LF pair inside the piece is one Return too.
    for (std::size_t at = text.find(U"\r\n"); at != std::u32string::npos; at = text.find(U"\r\n", at + 1))
        text.erase(at + 1, 1);
    if (!text.empty())
        endedWithCarriageReturn = text.back() == U'\r';
    auto planned = linux_backend::planText(current->keymap, current->group, text);
    if (!std::holds_alternative<linux_backend::TextKeys>(planned))
        return false;
    const auto& keys = std::get<linux_backend::TextKeys>(planned);
    std::size_t begin = 0;
    for (std::size_t end : keys.characterEnds) {
        if (!send({keys.actions.begin() + static_cast<std::ptrdiff_t>(begin), keys.actions.begin() + static_cast<std::ptrdiff_t>(end)}))
            return false;
        begin = end;
    }
    // The next piece goes out once the clients have taken this one's keys.
    if (linux_backend::awaitClientIntake())
        return true;
    writeError(linux_backend::CLIENT_STALLED_LINE);
    return false;
}

bool post(const KeyboardEvent& event)
{
    if (!makeKeyboard())
        return false;
    if (event.hasText)
        return !event.keyDown || typeText(event.text);
    std::optional<linux_backend::CurrentKeymap> current = keymap();
    if (!current)
        return false;
    // A modifier key of its own (the spaced style) goes down and up as itself.
    if (CGEventFlags flag = linux_backend::modifierFlagAt(event.key)) {
        std::optional<std::uint16_t> code = linux_backend::modifierKeyFor(current->keymap, current->group, flag);
        return code && send({{*code, event.keyDown}});
    }
    if (!event.keyDown) {
        auto pending = keyboard.pendingUps.find(event.key);
        if (pending == keyboard.pendingUps.end())
            return true;
        std::vector<KeyAction> ups = std::move(pending->second);
        keyboard.pendingUps.erase(pending);
        return send(ups);
    }
    std::optional<std::vector<KeyAction>> chord = linux_backend::planChord(current->keymap, current->group, event.key, event.flags);
    if (!chord || chord->empty())
        return false;
    // Down to the key's own down now; the key's up and the modifiers' at the key-up event.
    std::size_t split = 0;
    while (split < chord->size() && (*chord)[split].down)
        ++split;
    const std::vector<KeyAction> downs(chord->begin(), chord->begin() + static_cast<std::ptrdiff_t>(split));
    // The key's own up, then the modifiers' ups but of those that were down before the chord
    // (the spaced style), which stay down after it.
    std::vector<KeyAction> ups;
    for (std::size_t i = split; i < chord->size(); ++i)
        if (i == split || !keyboard.down[(*chord)[i].code])
            ups.push_back((*chord)[i]);
    keyboard.pendingUps[event.key] = ups;
    return send(downs);
}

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
    calls = base;
    calls.trusted = usable;
    calls.offered = usable;
    calls.post = post;
    calls.announceText = [](std::u16string_view) { linux_backend::beginClientIntake(wayland::compositorFd()); };
    return calls;
}

} // namespace platform::kernel
