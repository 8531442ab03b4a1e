/*
 * Drives the X server as a client of its own while child processes receive the typed keys and
 * report them. The key functions, the snapshots and the reading of the spare-key record share the
 * one connection of testConnection. A test starts a recorder or text client, causes input, and
 * reads back what arrived as key records or text. Around each test, XTest takes a keyboard
 * snapshot and compares it with a second one, allowing for the recorded spare keycodes, which it
 * then empties.
 */
#include "x_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sstream>
#include <thread>

#include <xcb/xtest.h>
#include "platform/linux/x11/xcb_xkb.h"

#include "platform/linux/x11/display.h"
#include "platform/linux/x11/unicode_typing.h"
#include "platform/linux/window_system.h"

namespace korvane_x11_test {
namespace {

// The request itself is of no interest, only its reply: the server handles one connection's
// requests in order, so once the reply is here, those sent before it have been carried out.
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
    std::optional<std::string> line = readLine(recorder.child, korvane_x11_test::EVENT_WAIT_MS);
    // "READY 4194305 1234" gives window 4194305 and pid 1234. Without such a line both stay 0,
    // which is how a caller can tell that the start failed.
    if (line && line->starts_with("READY ")) {
        std::istringstream fields(line->substr(6));
        fields >> recorder.window >> recorder.pid;
    }
    return recorder;
}

std::vector<KeyRecord> readKeys(Recorder& recorder, int quietMs, int* mappingChanges)
{
    std::vector<KeyRecord> keys;
    // The loop ends when readLine returns nothing, so either after quietMs of silence or at the
    // end of the recorder's output.
    while (std::optional<std::string> line = readLine(recorder.child, quietMs)) {
        if (*line == "M" && mappingChanges)
            ++*mappingChanges;
        std::istringstream fields(*line);
        std::string kind;
        KeyRecord key;
        // Only the state is hexadecimal. "P 5000 38 1 A 41" is a press at time 5000 of keycode 38
        // with state 1 and keysym A, typing the byte 0x41. Lines of another kind, such as "M",
        // fail to fill these fields and are dropped by the check on kind.
        fields >> kind >> key.time >> key.keycode >> std::hex >> key.state >> std::dec >> key.keysym;
        if (kind != "P" && kind != "R")
            continue;
        key.press = kind == "P";
        if (key.press) {
            std::string hex;
            // Only presses carry this last field. It is "-" when nothing was typed, because an
            // empty field could not be read with >>.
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
    // Opened at the first call and shared from then on. The XKB handshake has to come first, since
    // the server refuses other XKB requests, such as the state query in keyboardSnapshot, from a
    // client that has not made it.
    static xcb_connection_t* connection = [] {
        xcb_connection_t* opened = xcb_connect(nullptr, nullptr);
        std::free(xcb_xkb_use_extension_reply(opened, xcb_xkb_use_extension(opened, 1, 0), nullptr));
        return opened;
    }();
    return connection;
}

void holdKey(unsigned keycode)
{
    // XTEST makes the server act as if the key had been pressed on a real keyboard. The sync means
    // that the server has processed the press before the caller goes on.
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
    // A reply that does not come leaves its part of the snapshot at the defaults; free accepts the
    // null pointer.
    xcb_xkb_get_state_reply_t* state =
        xcb_xkb_get_state_reply(connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (state) {
        snapshot.mods = state->mods;
        snapshot.group = state->group;
    }
    std::free(state);
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    // The reply is a bitmap of 32 bytes with one bit per keycode: keycode 38 is bit 6 of byte 4. X
    // keycodes start at 8, so the first byte is skipped.
    if (keymap)
        for (unsigned key = 8; key < 256; ++key)
            if (keymap->keys[key / 8] & (1u << (key % 8)))
                snapshot.keysDown.push_back(static_cast<std::uint8_t>(key));
    std::free(keymap);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // The request takes a first keycode and a count: a range of 8 to 255 gives 248. The reply
    // holds the same number of keysyms for each keycode, one keycode after another, which TearDown
    // uses to find a keycode's entry.
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                 static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    if (mapping) {
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        snapshot.mapping.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping));
    }
    std::free(mapping);
    return snapshot;
}

int mappingNotifies()
{
    // A client that does not speak XKB: the server tells it of each change with a MappingNotify.
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // Notices sent before this reply are read along with it, so the polling below finds them
    // without waiting. The first call opens the connection and cannot count earlier changes; call
    // it once before the change to be counted.
    sync(connection);
    int count = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        // The mask removes the top bit, which marks events sent by another client.
        if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY)
            ++count;
        std::free(event);
    }
    return count;
}

namespace {

xcb_atom_t recordAtom()
{
    const char name[] = "_KORVANE_SPARE_KEYS";
    // The 0 lets the server create the atom if it does not exist yet, and the length leaves out
    // the terminating null.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(testConnection(), xcb_intern_atom(testConnection(), 0, sizeof name - 1, name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

} // namespace

std::map<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>> recordedSpares()
{
    xcb_connection_t* connection = testConnection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The limit of 4096 counts 32-bit units, not bytes. A property that does not exist comes back
    // with format 0 and so yields an empty map.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, recordAtom(), XCB_ATOM_CARDINAL, 0, 4096), nullptr);
    std::map<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>> spares;
    if (reply && reply->format == 32) {
        const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::size_t count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
        // The version, the readers (four items each), then each keycode with its two symbols.
        std::size_t at = count >= 2 ? 2 + 4 * static_cast<std::size_t>(items[1]) : count;
        // An incomplete group of three at the end is left out.
        for (; at + 3 <= count; at += 3)
            spares[static_cast<std::uint8_t>(items[at])] = {items[at + 1], items[at + 2]};
    }
    std::free(reply);
    return spares;
}

void dropRecordedSpares()
{
    xcb_connection_t* connection = testConnection();
    const xcb_keysym_t empty[2] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
    // The record has to be read before it is deleted below, as it is the only list of the keycodes
    // to empty.
    for (const auto& [keycode, symbols] : recordedSpares())
        xcb_change_keyboard_mapping(connection, 1, keycode, 2, empty);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_delete_property(connection, root, recordAtom());
    sync(connection);
}

const char* toolkitName(Toolkit toolkit)
{
    switch (toolkit) {
    case Toolkit::gtk:
        return "GTK";
    case Toolkit::qt:
        return "Qt";
    case Toolkit::xterm:
        return "xterm";
    case Toolkit::chromium:
        return "Chromium";
    }
    return "?";
}

namespace {

constexpr unsigned KEY_F12 = 96;

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty, so callers can poll for one that does not exist
    // yet.
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// The process that owns the window holding the keyboard focus (or the nearest window around it
// that names its process).
std::int64_t focusedWindowPid()
{
    xcb_connection_t* connection = testConnection();
    static const xcb_atom_t pidAtom = [&] {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "_NET_WM_PID"), nullptr);
        xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }();
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    xcb_window_t window = focus ? focus->focus : XCB_NONE;
    std::free(focus);
    // Focus values 0 and 1 stand for no window and for the pointer's root, so neither is looked
    // up. The walk goes from the focused window to its parents, because a toolkit may focus an
    // inner window while the pid is on the top-level one. It stops below the root or after eight
    // windows.
    for (int depth = 0; depth < 8 && window > XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::int64_t pid = -1;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            pid = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        if (pid > 0)
            return pid;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        window = tree && tree->parent != tree->root ? tree->parent : XCB_NONE;
        std::free(tree);
    }
    return -1;
}

} // namespace

TextClient startTextClient(Toolkit toolkit, bool slow, const std::string& clipboard)
{
    TextClient client;
    client.toolkit = toolkit;
    if (toolkit == Toolkit::xterm) {
        // mkstemp replaces the X's and creates the file, so the name belongs to this client alone;
        // stopTextClient removes it.
        char path[] = "/tmp/korvane-xterm-XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        client.file = path;
        // The ready file is written only after the terminal is in raw mode without echo, so keys
        // sent from then on reach cat unchanged and without waiting for a newline.
        std::string script = "stty raw -echo && printf R > " + client.file + ".ready && exec cat > " + client.file;
        // env replaces itself with xterm, so the child's pid is xterm's own and can be compared
        // with the pid of the focused window.
        client.child = startChild("/usr/bin/env", {"LC_ALL=C.UTF-8", "xterm", "-u8", "-e", "sh", "-c", script});
        // Both conditions are needed: the shell may be ready before the window has the focus, and
        // keys would then go elsewhere. 600 rounds of 50 ms make about 30 seconds.
        for (int i = 0; i < 600; ++i) {
            if (readFile(client.file + ".ready") == "R" && focusedWindowPid() == client.child.pid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::remove((client.file + ".ready").c_str());
        return client;
    }
    std::vector<std::string> arguments{toolkit == Toolkit::gtk        ? KORVANE_X11_TESTS_DIR "/gtk_client.py"
                                       : toolkit == Toolkit::chromium ? KORVANE_X11_TESTS_DIR "/chromium_client.py"
                                                                      : KORVANE_X11_TESTS_DIR "/qt_client.py"};
    if (slow)
        arguments.push_back("--slow");
    if (!clipboard.empty())
        arguments.insert(arguments.end(), {"--clipboard", clipboard});
    client.child = startChild("/usr/bin/python3", arguments);
    // A browser on a busy machine takes its time to start.
    std::optional<std::string> line = readLine(client.child, toolkit == Toolkit::chromium ? 90000 : 30000);
    EXPECT_TRUE(line && line->starts_with("READY ")) << toolkitName(toolkit) << " client did not start";
    return client;
}

std::optional<std::string> receivedText(TextClient& client)
{
    // The key goes through the same queue as the typed keys, so its arrival marks the end of the
    // text before it.
    tapKey(KEY_F12);
    if (client.toolkit == Toolkit::xterm) {
        // This is what xterm sends for F12, and cat writes it to the file like any other input.
        const std::string end = "\x1b[24~";
        for (int i = 0; i < 1200; ++i) {
            std::string text = readFile(client.file).substr(client.consumed);
            if (std::size_t at = text.find(end); at != std::string::npos) {
                // The marker is skipped as well: with two bytes of text and the five of the
                // marker, consumed goes from 0 to 7, and the next call starts behind it. On a
                // timeout it stays where it was.
                client.consumed += at + end.size();
                return text.substr(0, at);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return std::nullopt;
    }
    // Other lines from the client are passed over, and each of them starts the 60 second limit
    // anew.
    while (std::optional<std::string> line = readLine(client.child, 60000))
        if (line->starts_with("TEXT "))
            return unhex(line->substr(5));
    return std::nullopt;
}

void stopTextClient(TextClient& client)
{
    // The client is ended before its file is removed, as cat has the file open until then.
    stopChild(client.child);
    if (!client.file.empty())
        std::remove(client.file.c_str());
}

void setLayout(const std::string& layout)
{
    std::string command = "setxkbmap -layout " + layout;
    // A failed assertion returns from this function at once, before the keymap is forgotten; gtest
    // allows ASSERT only in functions returning void.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    platform::x11::forgetTypingKeymap();
    // Clients read the new keymap when they handle the server's notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void XTest::SetUp()
{
    // What the helper read of windows in an earlier test is not this one's to reuse.
    platform::linux_backend::noteActed();
    // The display opens only once the way is chosen; a test run alone must not depend on an
    // earlier test having chosen it.
    platform::linux_backend::chosenWay();
    // Taken last, so that whatever the calls above do to the keyboard belongs to the starting
    // state. A derived fixture with its own SetUp has to call this one, or TearDown compares with
    // an empty snapshot.
    before = keyboardSnapshot();
}

void XTest::TearDown()
{
    // The checks are EXPECT rather than ASSERT, so a failure does not keep the cleanup at the end
    // from running.
    KeyboardSnapshot after = keyboardSnapshot();
    EXPECT_EQ(after.mods, before.mods) << "modifier state changed";
    EXPECT_EQ(after.group, before.group) << "keyboard group changed";
    EXPECT_EQ(after.keysDown, before.keysDown) << "keys left down";
    // What typing keeps bound is in its record, with the record's symbols; nothing else changed.
    const xcb_setup_t* setup = xcb_get_setup(testConnection());
    std::size_t keys = static_cast<std::size_t>(setup->max_keycode - setup->min_keycode + 1);
    // The number of symbols per keycode: 1736 symbols for 248 keycodes give 7.
    std::size_t width = keys > 0 ? before.mapping.size() / keys : 0;
    std::map<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>> recorded = recordedSpares();
    for (const auto& [keycode, symbols] : recorded) {
        // With a lowest keycode of 8 and a width of 7, keycode 10 starts at index 14.
        std::size_t at = (keycode - setup->min_keycode) * width;
        // Entries outside either mapping, and those equal to what they were before the test, are
        // not held against the record.
        if (width < 2 || at + width > after.mapping.size() || at + width > before.mapping.size() ||
            std::equal(after.mapping.begin() + static_cast<long>(at), after.mapping.begin() + static_cast<long>(at + width),
                       before.mapping.begin() + static_cast<long>(at)))
            continue; // a record that a new layout has outdated
        EXPECT_EQ(after.mapping[at], symbols.first) << "keycode " << int(keycode);
        EXPECT_EQ(after.mapping[at + 1], symbols.second) << "keycode " << int(keycode);
        // Once checked, the entry is set back in the copy only, so that the comparison of whole
        // mappings below sees just the changes that the record does not explain.
        std::copy(before.mapping.begin() + static_cast<long>(at), before.mapping.begin() + static_cast<long>(at + width),
                  after.mapping.begin() + static_cast<long>(at));
    }
    EXPECT_TRUE(after.mapping == before.mapping) << "the keyboard mapping changed beyond the recorded spare keycodes";
    // This comes after the comparisons and changes the server itself, so the next test does not
    // inherit these bindings.
    dropRecordedSpares();
}

} // namespace korvane_x11_test
