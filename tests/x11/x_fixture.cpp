#include "x_fixture.h"

#include <cstdlib>
#include <sstream>
#include <thread>

#include <xcb/xtest.h>
#include "platform/linux/xcb_xkb.h"

#include "platform/linux/unicode_typing.h"

namespace korvane_x11_test {
namespace {

std::string unhex(const std::string& hex)
{
    if (hex == "-")
        return {};
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void sync(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

Recorder startRecorder(const std::string& title, bool lazy)
{
    Recorder recorder;
    std::vector<std::string> arguments{title};
    if (lazy)
        arguments.insert(arguments.begin(), "--lazy");
    recorder.child = startChild(KORVANE_RECORDER_PATH, arguments);
    // The window manager may still be busy with keyboard-mapping changes of an earlier test.
    std::optional<std::string> line = readLine(recorder.child, 30000);
    if (line && line->starts_with("READY ")) {
        std::istringstream fields(line->substr(6));
        fields >> recorder.window >> recorder.pid;
    }
    return recorder;
}

std::vector<KeyRecord> readKeys(Recorder& recorder, int quietMs, int* mappingChanges)
{
    std::vector<KeyRecord> keys;
    while (std::optional<std::string> line = readLine(recorder.child, quietMs)) {
        if (*line == "M" && mappingChanges)
            ++*mappingChanges;
        std::istringstream fields(*line);
        std::string kind;
        KeyRecord key;
        fields >> kind >> key.time >> key.keycode >> std::hex >> key.state >> std::dec >> key.keysym;
        if (kind != "P" && kind != "R")
            continue;
        key.press = kind == "P";
        if (key.press) {
            std::string hex;
            fields >> hex;
            key.text = unhex(hex);
        }
        keys.push_back(key);
    }
    return keys;
}

std::string typedText(const std::vector<KeyRecord>& keys)
{
    std::string text;
    for (const KeyRecord& key : keys)
        if (key.press)
            text += key.text;
    return text;
}

std::vector<std::string> keyTrace(const std::vector<KeyRecord>& keys)
{
    std::vector<std::string> trace;
    for (const KeyRecord& key : keys)
        trace.push_back((key.press ? "+" : "-") + key.keysym);
    return trace;
}

xcb_connection_t* testConnection()
{
    static xcb_connection_t* connection = [] {
        xcb_connection_t* opened = xcb_connect(nullptr, nullptr);
        std::free(xcb_xkb_use_extension_reply(opened, xcb_xkb_use_extension(opened, 1, 0), nullptr));
        return opened;
    }();
    return connection;
}

void holdKey(unsigned keycode)
{
    xcb_test_fake_input(testConnection(), XCB_KEY_PRESS, static_cast<std::uint8_t>(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync(testConnection());
}

void letGoKey(unsigned keycode)
{
    xcb_test_fake_input(testConnection(), XCB_KEY_RELEASE, static_cast<std::uint8_t>(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync(testConnection());
}

void tapKey(unsigned keycode)
{
    holdKey(keycode);
    letGoKey(keycode);
}

KeyboardSnapshot keyboardSnapshot()
{
    xcb_connection_t* connection = testConnection();
    KeyboardSnapshot snapshot;
    xcb_xkb_get_state_reply_t* state =
        xcb_xkb_get_state_reply(connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (state) {
        snapshot.mods = state->mods;
        snapshot.group = state->group;
    }
    std::free(state);
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (keymap)
        for (unsigned key = 8; key < 256; ++key)
            if (keymap->keys[key / 8] & (1u << (key % 8)))
                snapshot.keysDown.push_back(static_cast<std::uint8_t>(key));
    std::free(keymap);
    return snapshot;
}

void setLayout(const std::string& layout)
{
    std::string command = "setxkbmap -layout " + layout;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    platform::linux_backend::forgetTypingKeymap();
    // Clients read the new keymap when they handle the server's notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void XTest::SetUp() { before = keyboardSnapshot(); }

void XTest::TearDown()
{
    KeyboardSnapshot after = keyboardSnapshot();
    EXPECT_EQ(after.mods, before.mods) << "modifier state changed";
    EXPECT_EQ(after.group, before.group) << "keyboard group changed";
    EXPECT_EQ(after.keysDown, before.keysDown) << "keys left down";
}

} // namespace korvane_x11_test
