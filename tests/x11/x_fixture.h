#pragma once
// What the X tests share: the recording client, keys held by the test itself, the keyboard
// layout, and a check that every test leaves the keyboard as it found it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "x_children.h"

namespace korvane_x11_test {

struct KeyRecord {
    bool press = false;
    std::uint32_t time = 0; // server time, milliseconds
    unsigned keycode = 0;
    unsigned state = 0;     // core modifier state before the event
    std::string keysym;
    std::string text;       // what the press types, UTF-8
};

struct Recorder {
    Child child;
    std::uint32_t window = 0;
    std::int32_t pid = 0;
};

// Starts the recording client with a title and waits until it has the focus. A lazy one looks
// each key up in the server's mapping only when it handles the press.
Recorder startRecorder(const std::string& title = "Korvane recorder", bool lazy = false);
// Reads the recorded keys until the recorder has been quiet for a while; counts the changes
// of the keyboard mapping that it saw meanwhile.
std::vector<KeyRecord> readKeys(Recorder& recorder, int quietMs = 400, int* mappingChanges = nullptr);
// The text that the presses typed, in order.
std::string typedText(const std::vector<KeyRecord>& keys);
// The presses and releases of keys as "+name" and "-name", in order.
std::vector<std::string> keyTrace(const std::vector<KeyRecord>& keys);

// A connection of the test's own, to hold keys with XTEST (they stay down while it is open)
// and to act as another client.
xcb_connection_t* testConnection();
void holdKey(unsigned keycode);
void letGoKey(unsigned keycode);
// Presses and releases a key (a lock key toggles its lock).
void tapKey(unsigned keycode);

struct KeyboardSnapshot {
    unsigned mods = 0;
    unsigned group = 0;
    std::vector<std::uint8_t> keysDown;
    std::vector<std::uint32_t> mapping; // the core keyboard mapping, every keycode
    bool operator==(const KeyboardSnapshot&) const = default;
};
KeyboardSnapshot keyboardSnapshot();

// The MappingNotify events that the test's connection received since the last call.
int mappingNotifies();

// The spare keycodes that typing keeps bound from one run to the next, as its record on the
// root window lists them, with their plain and Shift level symbols.
std::map<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>> recordedSpares();
// Empties the recorded keycodes and drops the record: the next text starts from the layout's
// own keymap.
void dropRecordedSpares();

// Clients of real toolkits that report the text they receive: a GTK 3 text view, a Qt 5 plain
// text editor, xterm running cat in raw mode, and a Chromium text area.
enum class Toolkit { gtk, qt, xterm, chromium };
const char* toolkitName(Toolkit toolkit);
struct TextClient {
    Toolkit toolkit = Toolkit::gtk;
    Child child;
    std::string file;         // xterm: where cat writes
    std::size_t consumed = 0; // xterm: bytes of the file already reported
};
// Starts the client (with --slow, its key handler takes a few milliseconds per key) and waits
// until it has the keyboard focus; for GTK and Qt, a clipboard text makes it own the clipboard.
TextClient startTextClient(Toolkit toolkit, bool slow = false, const std::string& clipboard = {});
// The text the client received since the last call: F12 asks for it, after every key before.
std::optional<std::string> receivedText(TextClient& client);
void stopTextClient(TextClient& client);

// Switches the keyboard layout of the server (setxkbmap) and waits for clients to see it.
void setLayout(const std::string& layout);

// Every X test checks that the modifiers and keys down are as they were before it.
struct XTest : ::testing::Test {
    KeyboardSnapshot before;
    void SetUp() override;
    void TearDown() override;
};

// X keycodes of the evdev keymap that the tests press.
inline constexpr unsigned KEY_CONTROL_L = 37;
inline constexpr unsigned KEY_SHIFT_L = 50;
inline constexpr unsigned KEY_ALT_L = 64;
inline constexpr unsigned KEY_CAPS_LOCK = 66;
inline constexpr unsigned KEY_NUM_LOCK = 77;

} // namespace korvane_x11_test
