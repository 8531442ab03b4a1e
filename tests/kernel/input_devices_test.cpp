// --hotkeys and --watch-release on the kernel's keyboards, run inside the virtual machine of
// with-vm: QEMU's keyboard (its keys sent through QMP) and uinput keyboards made here.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "x_children.h"

namespace {

// What each wait for a line or a device allows: far beyond what the slowest guest takes
// (software emulation beside busy loops), since every wait ends at its event.
constexpr int EVENT_CAP_MS = 120000;

using korvane_x11_test::Child;
using korvane_x11_test::finishChild;
using korvane_x11_test::Outcome;
using korvane_x11_test::readLine;
using korvane_x11_test::runHelper;
using korvane_x11_test::startChild;

// QEMU's keyboard: a key goes down or up once QEMU has taken it (QMP answered).
void qemuKey(const std::string& qcode, bool down)
{
    static int port = [] {
        int fd = ::open("/dev/ttyS1", O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        if (fd >= 0 && ::tcgetattr(fd, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(fd, TCSANOW, &mode);
        }
        return fd;
    }();
    ASSERT_GE(port, 0) << "no /dev/ttyS1: not inside with-vm";
    const std::string line = "key " + qcode + (down ? " 1\n" : " 0\n");
    ASSERT_EQ(::write(port, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string answer;
    char c = 0;
    while (answer != "ok\n" && ::read(port, &c, 1) == 1)
        answer += c;
    ASSERT_EQ(answer, "ok\n");
}

void qemuTap(const std::vector<std::string>& modifiers, const std::string& key)
{
    for (const std::string& modifier : modifiers)
        qemuKey(modifier, true);
    qemuKey(key, true);
    qemuKey(key, false);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        qemuKey(*modifier, false);
}

// A keyboard made in the guest through uinput.
struct UinputKeyboard {
    int fd = -1;
    UinputKeyboard()
    {
        fd = ::open("/dev/uinput", O_WRONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        ::ioctl(fd, UI_SET_EVBIT, EV_KEY);
        for (int key = KEY_ESC; key <= KEY_F12; ++key)
            ::ioctl(fd, UI_SET_KEYBIT, key);
        ::ioctl(fd, UI_SET_KEYBIT, KEY_RIGHTCTRL);
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        std::snprintf(setup.name, sizeof setup.name, "test keyboard");
        EXPECT_EQ(::ioctl(fd, UI_DEV_SETUP, &setup), 0);
        EXPECT_EQ(::ioctl(fd, UI_DEV_CREATE), 0);
    }
    ~UinputKeyboard() { unplug(); }
    void unplug()
    {
        if (fd >= 0) {
            ::ioctl(fd, UI_DEV_DESTROY);
            ::close(fd);
        }
        fd = -1;
    }
    // The events, in one write: the kernel takes them all before any reader runs.
    void send(const std::vector<input_event>& events)
    {
        ASSERT_EQ(::write(fd, events.data(), events.size() * sizeof(input_event)),
                  static_cast<ssize_t>(events.size() * sizeof(input_event)));
    }
    static void add(std::vector<input_event>& events, unsigned short code, int value)
    {
        input_event key{};
        key.type = EV_KEY;
        key.code = code;
        key.value = value;
        input_event report{};
        report.type = EV_SYN;
        report.code = SYN_REPORT;
        events.push_back(key);
        events.push_back(report);
    }
    void key(unsigned short code, int value)
    {
        std::vector<input_event> events;
        add(events, code, value);
        send(events);
    }
};

// The device node that uinput made last, for a reader of the test's own.
std::string newestEventDevice()
{
    std::string newest;
    for (int i = 0; i < 64; ++i) {
        std::string path = "/dev/input/event" + std::to_string(i);
        if (::access(path.c_str(), F_OK) == 0)
            newest = path;
    }
    return newest;
}

// Waits until the helper holds the device open: a keyboard plugged in is opened once the helper
// has seen its device appear, which nothing else tells.
bool helperOpens(pid_t helper, const std::string& device)
{
    for (int waited = 0; waited < EVENT_CAP_MS; waited += 10) {
        const std::string folder = "/proc/" + std::to_string(helper) + "/fd/";
        for (int fd = 0; fd < 64; ++fd) {
            char target[256] = {};
            ssize_t size = ::readlink((folder + std::to_string(fd)).c_str(), target, sizeof target - 1);
            if (size > 0 && device == target)
                return true;
        }
        ::usleep(10000);
    }
    return false;
}

TEST(KernelHotKeys, PressesOnTwoKeyboardsAtOnce)
{
    UinputKeyboard second;
    Child helper = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "cmd+f5", "foo+bar", "shift+space", "f5"});
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "FAILED 1");
    ASSERT_EQ(readLine(helper, EVENT_CAP_MS), "READY");
    qemuTap({"ctrl"}, "f5");
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "PRESSED 0");
    // The modifiers of all keyboards together.
    qemuKey("shift", true);
    second.key(KEY_SPACE, 1);
    second.key(KEY_SPACE, 0);
    qemuKey("shift", false);
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "PRESSED 2");
    second.key(KEY_RIGHTCTRL, 1);
    qemuTap({}, "f5");
    second.key(KEY_RIGHTCTRL, 0);
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "PRESSED 0");
    // The kernel's repeats and a key already down on the other keyboard are no new press;
    // other modifiers make another key.
    second.key(KEY_F5, 1);
    second.key(KEY_F5, 2);
    second.key(KEY_F5, 2);
    qemuKey("f5", true);
    qemuKey("f5", false);
    second.key(KEY_F5, 0);
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "PRESSED 3");
    // The next line after it is the press that follows, whatever the speed of the machine.
    qemuTap({"ctrl", "alt"}, "f5");
    qemuTap({"shift"}, "spc");
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "PRESSED 2");
    EXPECT_EQ(finishChild(helper).status, 0);
}

TEST(KernelHotKeys, AKeyboardPluggedInOrPulledOutDuringTheRun)
{
    Child helper = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+f5", "f5"});
    ASSERT_EQ(readLine(helper, EVENT_CAP_MS), "READY");
    UinputKeyboard plugged;
    ASSERT_TRUE(helperOpens(helper.pid, newestEventDevice()));
    plugged.key(KEY_LEFTCTRL, 1);
    plugged.key(KEY_F5, 1);
    plugged.key(KEY_F5, 0);
    plugged.key(KEY_LEFTCTRL, 0);
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "PRESSED 0");
    // Pulled out with Control down: Control is no longer held.
    plugged.key(KEY_LEFTCTRL, 1);
    plugged.unplug();
    qemuTap({}, "f5");
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "PRESSED 1");
    EXPECT_EQ(finishChild(helper).status, 0);
}

TEST(KernelHotKeys, AfterAFloodTheStateIsReadAgain)
{
    UinputKeyboard keyboard;
    // A reader of the test's own, which reads nothing during the flood, shows that the kernel
    // dropped events.
    int reader = ::open(newestEventDevice().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Child helper = startChild(KORVANE_HELPER_PATH, {"--hotkeys", "ctrl+f5", "f6"});
    ASSERT_EQ(readLine(helper, EVENT_CAP_MS), "READY");
    // The hot key goes down first; the flood behind it overflows the helper's queue while the
    // helper is stopped, so the press is among the events dropped and only the state read again
    // shows it.
    std::vector<input_event> flood;
    UinputKeyboard::add(flood, KEY_LEFTCTRL, 1);
    UinputKeyboard::add(flood, KEY_F5, 1);
    for (int i = 0; i < 2000; ++i)
        UinputKeyboard::add(flood, KEY_A, i % 2 == 0 ? 1 : 0);
    ::kill(helper.pid, SIGSTOP);
    keyboard.send(flood);
    ::kill(helper.pid, SIGCONT);
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "PRESSED 0");
    // Letting go is no press: the next line is that of the next key pressed.
    keyboard.key(KEY_F5, 0);
    keyboard.key(KEY_LEFTCTRL, 0);
    keyboard.key(KEY_F6, 1);
    keyboard.key(KEY_F6, 0);
    EXPECT_EQ(readLine(helper, EVENT_CAP_MS), "PRESSED 1");
    bool dropped = false;
    input_event event{};
    while (::read(reader, &event, sizeof event) == sizeof event)
        dropped = dropped || (event.type == EV_SYN && event.code == SYN_DROPPED);
    ::close(reader);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(finishChild(helper).status, 0);
}

TEST(KernelReleaseWatch, TheReleaseOfEachModifierIsSeen)
{
    struct Case {
        const char* accelerator;
        const char* held;     // QEMU's qcodes
        const char* released; // the first let go
    };
    const Case cases[] = {
        {"cmd+space", "ctrl", "ctrl"},       {"ctrl+space", "ctrl_r", "ctrl_r"}, {"shift+f5", "shift", "shift"},
        {"shift+f5", "shift_r", "shift_r"},  {"alt+k", "alt", "alt"},
        // Two modifiers, an extra one held: the first watched one let go ends the watch.
        {"cmd+shift+space", "ctrl shift alt", "shift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.accelerator) + " " + c.held);
        std::vector<std::string> held;
        for (std::string rest = c.held; !rest.empty();) {
            std::size_t space = rest.find(' ');
            held.push_back(rest.substr(0, space));
            rest = space == std::string::npos ? "" : rest.substr(space + 1);
        }
        for (const std::string& key : held)
            qemuKey(key, true);
        Child watch = startChild(KORVANE_HELPER_PATH, {"--watch-release", c.accelerator});
        EXPECT_EQ(readLine(watch, EVENT_CAP_MS), "READY");
        EXPECT_EQ(readLine(watch, 200), std::nullopt);
        qemuKey(c.released, false);
        EXPECT_EQ(readLine(watch, EVENT_CAP_MS), "RELEASED");
        EXPECT_EQ(finishChild(watch).status, 0);
        for (const std::string& key : held)
            if (key != c.released)
                qemuKey(key, false);
    }
    // Nothing held at the start: released at once.
    EXPECT_EQ(runHelper({"--watch-release", "cmd+space"}).out, "READY\nRELEASED\n");
}

TEST(KernelDevices, WithoutReadAccessBothCommandsSayHowToGetIt)
{
    const std::string refusal = "the keyboards in /dev/input cannot be read by this user: add the user to the group that "
                                "owns them (usually \"input\") or give them an ACL, and log in again\n";
    for (const char* command : {"--hotkeys", "--watch-release"}) {
        SCOPED_TRACE(command);
        // setpriv drops to nobody, which may not read the devices (root's alone, mode 0600).
        Child child = startChild("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", KORVANE_HELPER_PATH,
                                                      command, "ctrl+f5"});
        Outcome outcome = finishChild(child);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, refusal);
    }
}

} // namespace
