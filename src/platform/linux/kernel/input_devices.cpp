/*
 * Keeps a table of open evdev keyboards, each with the set of keys now down on it. openKeyboards
 * fills the table and watches the folder; handleEvents then polls the devices and that watch,
 * turns events into key changes, drops devices that fail and scans again when nodes appear.
 * modifiersHeld reads only the table, so it is as fresh as the last handled event or
 * readKeyStates. The table is shared without a lock, so calls must not overlap between threads.
 */
#include "platform/linux/kernel/input_devices.h"

#include <bitset>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/keymaps.h"

namespace platform::kernel {
namespace {

constexpr const char* INPUT_FOLDER = "/dev/input";

using KeyBits = std::bitset<KEY_CNT>;

struct Device {
    int fd = -1;
    // The node's st_rdev, by which a rescan recognises a device that is already open.
    dev_t number = 0;
    KeyBits keys;
    bool dropped = false; // events were lost: ignore the rest of the frame, then re-read
};

std::vector<Device> devices;
int folderWatch = -1;
bool refused = false;

// Bits count from the lowest of each byte: KEY_A, 30, is bit 6 of byte 3.
bool testBit(const unsigned char* bits, unsigned bit) { return bits[bit / 8] & (1u << (bit % 8)); }

// A device that has letter keys or modifier keys: keyboards, not power buttons or mice.
bool isKeyboard(int fd)
{
    unsigned char types[EV_CNT / 8 + 1] = {};
    unsigned char keys[KEY_CNT / 8 + 1] = {};
    if (::ioctl(fd, EVIOCGBIT(0, sizeof types), types) < 0 || !testBit(types, EV_KEY))
        return false;
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0)
        return false;
    for (unsigned key : {KEY_A, KEY_SPACE, KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_LEFTALT})
        if (testBit(keys, key))
            return true;
    return false;
}

// When the ioctl fails, the last known state stays as it was.
void readKeyState(Device& device)
{
    unsigned char bits[KEY_CNT / 8 + 1] = {};
    if (::ioctl(device.fd, EVIOCGKEY(sizeof bits), bits) < 0)
        return;
    device.keys.reset();
    for (unsigned key = 0; key < KEY_CNT; ++key)
        if (testBit(bits, key))
            device.keys.set(key);
}

void closeDevice(std::size_t index)
{
    ::close(devices[index].fd);
    // Later devices move down one place, so indices above this one and references into the table
    // no longer hold.
    devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(index));
}

// The device is told apart by address, so except must be the table's own element, not a copy.
bool downElsewhere(const Device& except, std::uint16_t code)
{
    for (const Device& device : devices)
        if (&device != &except && device.keys.test(code))
            return true;
    return false;
}

// Reads what the device has; false when the device is gone.
bool readDevice(Device& device, const std::function<void(const KeyChange&)>& onKey)
{
    input_event events[64];
    for (;;) {
        ssize_t got = ::read(device.fd, events, sizeof events);
        // An empty queue ends the loop here, which needs the descriptor to be non-blocking; an
        // interrupted read leaves the rest for the next poll.
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (got == 0)
            return false;
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(input_event); ++i) {
            const input_event& event = events[i];
            if (event.type == EV_SYN && event.code == SYN_DROPPED) {
                device.dropped = true;
            } else if (device.dropped) {
                // The kernel's state is right once the frame that follows the gap has ended;
                // keys that went down or up in the gap are told from the difference.
                if (event.type == EV_SYN && event.code == SYN_REPORT) {
                    device.dropped = false;
                    // Copied before the re-read overwrites it. Differences are reported in key
                    // code order, not in the order of time, and a key pressed and released within
                    // the gap is not reported.
                    KeyBits before = device.keys;
                    readKeyState(device);
                    for (unsigned code = 0; code < KEY_CNT; ++code)
                        if (before.test(code) != device.keys.test(code))
                            onKey({static_cast<std::uint16_t>(code), device.keys.test(code),
                                   downElsewhere(device, static_cast<std::uint16_t>(code))});
                }
            } else if (event.type == EV_KEY && event.code < KEY_CNT && event.value != 2) {
                // value 2 is the kernel's auto-repeat: not a new press
                const bool down = event.value == 1;
                // A change that the stored state already has, for instance from a re-read, is not
                // reported a second time.
                if (device.keys.test(event.code) == down)
                    continue;
                // Stored before the call, so that modifiersHeld() inside onKey already counts this
                // key.
                device.keys.set(event.code, down);
                onKey({event.code, down, downElsewhere(device, event.code)});
            }
        }
    }
}

void drainFolderWatch()
{
    alignas(inotify_event) char buffer[4096];
    // What the events say does not matter, as the whole folder is scanned next; left unread, they
    // would make each later poll return at once.
    while (::read(folderWatch, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

std::size_t openKeyboards()
{
    if (folderWatch < 0)
        folderWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Adding the same folder again only renews its watch, so repeated calls do no harm. IN_ATTRIB
    // matters because a node can appear before its permissions are set: the later change brings
    // another try at opening it.
    if (folderWatch >= 0)
        ::inotify_add_watch(folderWatch, INPUT_FOLDER, IN_CREATE | IN_ATTRIB);
    refused = false;
    DIR* folder = ::opendir(INPUT_FOLDER);
    if (!folder)
        return devices.size();
    while (dirent* entry = ::readdir(folder)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0)
            continue;
        const std::string path = std::string(INPUT_FOLDER) + "/" + entry->d_name;
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
            continue;
        bool known = false;
        for (const Device& device : devices)
            known = known || device.number == status.st_rdev;
        if (known)
            continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            // The kind of device can be asked only once it is open, so a node that refuses access
            // counts here whatever it is.
            refused = refused || errno == EACCES || errno == EPERM;
            continue;
        }
        if (!isKeyboard(fd)) {
            ::close(fd);
            continue;
        }
        Device device;
        device.fd = fd;
        device.number = status.st_rdev;
        // The events queued from now on follow this state.
        readKeyState(device);
        // This may move the whole table, so no reference to a Device may be held across
        // openKeyboards().
        devices.push_back(device);
    }
    ::closedir(folder);
    return devices.size();
}

bool keyboardsRefused() { return refused; }

// onKey runs while a reference into the table is held, so it must not call openKeyboards() or
// handleEvents(). Closing a device forgets its held keys without reporting them as released.
bool handleEvents(int timeoutMs, const std::function<void(const KeyChange&)>& onKey)
{
    // Entry i belongs to devices[i] and the folder's watch comes last; the code below relies on
    // both.
    std::vector<pollfd> watched;
    for (const Device& device : devices)
        watched.push_back({device.fd, POLLIN, 0});
    if (folderWatch >= 0)
        watched.push_back({folderWatch, POLLIN, 0});
    int ready = ::poll(watched.data(), watched.size(), timeoutMs);
    // A signal is no failure: the caller may simply wait again.
    if (ready < 0)
        return errno == EINTR;
    // From the last, so that closing one leaves the indices of the others.
    for (std::size_t i = devices.size(); i-- > 0;)
        if (watched[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))
            if ((watched[i].revents & POLLNVAL) || !readDevice(devices[i], onKey) || (watched[i].revents & (POLLERR | POLLHUP)))
                closeDevice(i);
    if (folderWatch >= 0 && (watched.back().revents & POLLIN)) {
        drainFolderWatch();
        openKeyboards();
    }
    return true;
}

// Changes found this way reach no onKey; they only show in what modifiersHeld() answers.
void readKeyStates()
{
    for (Device& device : devices)
        readKeyState(device);
}

HeldModifiers modifiersHeld()
{
    static xkb_keymap* keymap = linux_backend::defaultKeymap();
    HeldModifiers held;
    if (!keymap)
        return held;
    // A fresh state for each call keeps locks and latches from earlier calls out of the answer.
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap), xkb_state_unref);
    if (!state)
        return held;
    KeyBits all;
    // Keyboards are merged first, so Shift held on one counts for a key pressed on another.
    for (const Device& device : devices)
        all |= device.keys;
    // XKB key codes lie 8 above the kernel's: left Control, 29, is fed in as 37.
    for (unsigned code = 0; code < KEY_CNT && code + 8 <= XKB_KEYCODE_MAX; ++code)
        if (all.test(code))
            xkb_state_update_key(state.get(), code + 8, XKB_KEY_DOWN);
    auto active = [&](const char* name) {
        // The call answers -1 for a modifier that the keymap lacks, which must count as not held.
        return xkb_state_mod_name_is_active(state.get(), name, XKB_STATE_MODS_DEPRESSED) > 0;
    };
    held.control = active(XKB_MOD_NAME_CTRL);
    held.shift = active(XKB_MOD_NAME_SHIFT);
    held.alt = active(XKB_MOD_NAME_ALT);
    held.super = active(XKB_MOD_NAME_LOGO);
    return held;
}

} // namespace platform::kernel
