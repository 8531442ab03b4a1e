#pragma once
// What the fault cases share: the helper as a child process with a bounded end, private X
// servers that a case may stop or kill, and a client that watches the keyboard.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <xcb/xcb.h>

namespace korvane_fault_test {

struct Helper {
    pid_t pid = -1;
    int output = -1;
    int errors = -1;
};

struct Ending {
    bool hung = false;   // still running at the limit (then killed)
    int status = -1;     // exit status; -1 when ended by a signal
    int signal = 0;      // the signal that ended it
    std::string out;
    std::string err;
    double seconds = 0;  // from the call of finishHelper to the end
};

// Starts the helper on a display (its DISPLAY variable), with this text on standard input.
Helper startHelper(const std::vector<std::string>& arguments, const std::string& display, const std::string& input = {});
// Collects the output until the helper ends or the limit passes.
Ending finishHelper(Helper& helper, int limitMs);
// Stops the helper with SIGSTOP and waits until it is stopped; false when it ended instead.
bool suspend(Helper& helper);

// A private Xvfb, without a window manager, ended (even when stopped) with the case.
struct XServer {
    pid_t pid = -1;
    std::string display;
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();
};
void startXServer(XServer& server);

// A connection with a window of its own that holds the input focus and gets every key event.
struct KeyWatcher {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_window_t root = XCB_NONE;
    KeyWatcher() = default;
    KeyWatcher(const KeyWatcher&) = delete;
    KeyWatcher& operator=(const KeyWatcher&) = delete;
    ~KeyWatcher();
};
// Opens the watcher on a display and gives its window the focus.
void watchKeys(KeyWatcher& watcher, const std::string& display);

struct KeyEvent {
    bool press = false;
    std::uint8_t keycode = 0;
    std::uint16_t state = 0; // modifiers and group before the event
    bool mapping = false;    // a change of the keyboard mapping, not a key
};
// The next key event that reaches the watcher's window; nothing when none comes in time.
std::optional<KeyEvent> nextKeyEvent(KeyWatcher& watcher, int timeoutMs);
// The same, or a change of the keyboard mapping, whichever comes first.
std::optional<KeyEvent> nextKeyOrMappingEvent(KeyWatcher& watcher, int timeoutMs);
// The keys down on the server's core keyboard, whoever holds them.
std::vector<std::uint8_t> keysDown(KeyWatcher& watcher);
// Waits until no key is down on the server (rechecking as events arrive); the keys still down.
std::vector<std::uint8_t> waitUntilNoKeyDown(KeyWatcher& watcher, int timeoutMs);
// Every keysym of every keycode: a binding left on a spare keycode shows as a difference.
std::vector<std::uint32_t> keyboardMapping(KeyWatcher& watcher);
// Waits until a condition on the server holds, rechecking as key and mapping events arrive
// (and every 50 ms, for changes that send the watcher none); true if it came to hold.
bool waitUntil(KeyWatcher& watcher, const std::function<bool()>& holds, int timeoutMs);
// The keyboard group that is locked on the server.
unsigned lockedGroup(KeyWatcher& watcher);
// Sets the server's layouts with setxkbmap; true when it succeeded.
bool setLayouts(const std::string& display, const std::string& layouts);

// X keycodes of the evdev keymap.
inline constexpr std::uint8_t KEY_A = 38;
inline constexpr std::uint8_t KEY_CONTROL_L = 37;
inline constexpr std::uint8_t KEY_SHIFT_L = 50;

// The display that with-x-server started for the whole suite.
std::string sharedDisplay();

} // namespace korvane_fault_test
