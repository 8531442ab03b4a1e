// The frontmost report, the STATE line and the window-spaces report name the recording client.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "x_children.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

// Sets up X clients in known states, runs the helper's reporting commands against them and
// compares the output. The expected text is built from what the test itself knows: the title it
// gave, the recorder's process id and window, or the desktop it asked for. Requests to the window
// manager take effect later, so moveToDesktop is followed by settlesOnDesktop before the helper is
// asked. internAtom and readProperty look at the X properties directly, independently of the
// helper.
const std::string TITLE = "Récorder ж — notes";

// The build names its programs relative to the build folder; a process reports its whole path.
std::string wholePath(const char* path)
{
    // With a null buffer realpath allocates the result, hence the free as deleter. A path that
    // cannot be resolved is answered unchanged.
    std::unique_ptr<char, decltype(&std::free)> whole(::realpath(path, nullptr), &std::free);
    return whole ? whole.get() : path;
}

// Asks the window manager to put a window on a desktop (0xFFFFFFFF: on all of them).
void moveToDesktop(std::uint32_t window, std::uint32_t desktop)
{
    xcb_connection_t* connection = testConnection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char* name = "_NET_WM_DESKTOP";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom->atom;
    message.data.data32[0] = desktop;
    message.data.data32[1] = 2;
    std::free(atom);
    // The message goes to the root window with the substructure masks, which is how it reaches the
    // window manager; the X server itself moves nothing. No answer comes back, so the caller has
    // to wait for the property to change.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

xcb_atom_t internAtom(const char* name)
{
    xcb_connection_t* connection = testConnection();
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// The type of a window's property and its first 32-bit item; XCB_NONE when it has none.
std::pair<xcb_atom_t, std::uint32_t> readProperty(xcb_window_t window, xcb_atom_t property)
{
    xcb_connection_t* connection = testConnection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    // A missing property and a failed request both leave XCB_NONE and 0. A property of another
    // format still gives its type, with the value left at 0: xterm's WM_NAME reads as
    // COMPOUND_TEXT and 0.
    std::pair<xcb_atom_t, std::uint32_t> answer{XCB_NONE, 0};
    if (reply) {
        answer.first = reply->type;
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&answer.second, xcb_get_property_value(reply), 4);
    }
    std::free(reply);
    return answer;
}

// Waits until the window manager has put the window on the desktop; false when it never does.
bool settlesOnDesktop(std::uint32_t window, std::uint32_t desktop)
{
    // The type is compared along with the value: a window without the property reads as XCB_NONE
    // and 0, which the number alone would mistake for desktop 0.
    const xcb_atom_t property = internAtom("_NET_WM_DESKTOP");
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        if (readProperty(window, property) == std::pair<xcb_atom_t, std::uint32_t>{XCB_ATOM_CARDINAL, desktop})
            return true;
    return false;
}

using Inspect = XTest;

TEST_F(Inspect, FrontmostNamesTheFocusedClientAndItsTitle)
{
    Recorder recorder = startRecorder(TITLE);
    ASSERT_NE(recorder.window, 0u);
    Outcome outcome = runHelper({"--frontmost"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "NAME korvane-recorder\nBUNDLE KorvaneRecorder\nPATH " + wholePath(KORVANE_RECORDER_PATH) +
                               "\nTITLE " + TITLE + "\n");
    stopChild(recorder.child);
}

TEST_F(Inspect, FrontmostDecodesACompoundTextTitle)
{
    // Without utf8Title, xterm stores a title that Latin-1 cannot hold only as a COMPOUND_TEXT
    // WM_NAME, here ISO 8859-5, a UTF-8 segment and ISO 8859-1.
    const std::string title = "Заметки — café";
    // env replaces itself with xterm, so the child to stop is xterm itself; the UTF-8 locale lets
    // xterm decode the title it is given.
    Child xterm = startChild("/usr/bin/env", {"LC_ALL=C.UTF-8", "xterm", "-T", title, "-e", "cat"});
    Outcome outcome;
    // Until xterm has the focus.
    for (int i = 0; i < 600 && !outcome.out.starts_with("NAME xterm\n"); ++i) {
        // The first try runs at once, the others after 50 ms each. If xterm never gets the focus,
        // the last outcome fails the checks below.
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        outcome = runHelper({"--frontmost"});
    }
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "NAME xterm\nBUNDLE XTerm\nPATH /usr/bin/xterm\nTITLE " + title + "\n");

    // The title came from COMPOUND_TEXT, not from another property.
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(testConnection())).data->root;
    xcb_window_t active = readProperty(root, internAtom("_NET_ACTIVE_WINDOW")).second;
    EXPECT_EQ(readProperty(active, XCB_ATOM_WM_NAME).first, internAtom("COMPOUND_TEXT"));
    // XCB_NONE means that the property is absent. If it were there, the helper could have read the
    // title from it and the test would not show that COMPOUND_TEXT was decoded.
    EXPECT_EQ(readProperty(active, internAtom("_NET_WM_NAME")).first, static_cast<xcb_atom_t>(XCB_NONE));
    stopChild(xterm);
}

TEST_F(Inspect, StateLineNamesTheClientAndTheHeldModifiers)
{
    Recorder recorder = startRecorder(TITLE);
    ASSERT_NE(recorder.window, 0u);
    std::string self = "KorvaneRecorder[" + std::to_string(recorder.pid) + "]";

    Outcome plain = runHelper({"--copy"});
    EXPECT_TRUE(plain.out.starts_with("STATE front=" + self + " focus=" + self + " topWindow=" + self + " secureInput=off "))
        << plain.out;
    EXPECT_NE(plain.out.find(" held=none trusted=1 postAccess=1\n"), std::string::npos) << plain.out;

    holdKey(KEY_SHIFT_L);
    // Shift is held down, while Caps Lock is tapped and let go: it counts as held because the lock
    // is on. The second tap switches it off again.
    tapKey(KEY_CAPS_LOCK);
    Outcome held = runHelper({"--copy"});
    tapKey(KEY_CAPS_LOCK);
    letGoKey(KEY_SHIFT_L);
    EXPECT_NE(held.out.find(" held=shift,capslock "), std::string::npos) << held.out;

    // Another client holding the whole keyboard is secure input.
    xcb_connection_t* other = testConnection();
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // Waiting for the reply makes sure that the server has handled the grab before the helper
    // starts. The ungrab has no reply, so it needs the flush to leave the connection.
    std::free(xcb_grab_keyboard_reply(
        other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    Outcome secure = runHelper({"--copy"});
    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    xcb_flush(other);
    EXPECT_NE(secure.out.find(" secureInput=on "), std::string::npos) << secure.out;
    readKeys(recorder, 200);
    stopChild(recorder.child);
}

TEST_F(Inspect, WindowSpacesAreDesktops)
{
    Recorder recorder = startRecorder(TITLE);
    ASSERT_NE(recorder.window, 0u);
    std::string window = std::to_string(recorder.window);
    EXPECT_EQ(runHelper({"--window-spaces", window}).out, "ON 0\nSPACES 0 1 2 3\n");
    moveToDesktop(recorder.window, 2);
    ASSERT_TRUE(settlesOnDesktop(recorder.window, 2));
    EXPECT_EQ(runHelper({"--window-spaces", window}).out, "ON 2\nSPACES 0 1 2 3\n");
    moveToDesktop(recorder.window, 0xFFFFFFFF);
    ASSERT_TRUE(settlesOnDesktop(recorder.window, 0xFFFFFFFF));
    EXPECT_EQ(runHelper({"--window-spaces", window}).out, "ON 0 1 2 3\nSPACES 0 1 2 3\n");

    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(testConnection())).data->root;
    // The root window exists but sits on no desktop: the command still succeeds, with nothing
    // after "ON ". An id that names no window fails with status 1 instead.
    Outcome noProperty = runHelper({"--window-spaces", std::to_string(root)});
    EXPECT_EQ(noProperty.status, 0);
    EXPECT_EQ(noProperty.out, "ON \nSPACES 0 1 2 3\n");

    // 4294967297 is 2^32 + 1 and would become 1 if it were cut to the 32 bits of a window id, so
    // it has to be refused as a number, like -5.
    for (const char* missing : {"12345", "-5", "4294967297"}) {
        Outcome outcome = runHelper({"--window-spaces", missing});
        EXPECT_EQ(outcome.status, 1) << missing;
        EXPECT_EQ(outcome.out + outcome.err, "") << missing;
    }
    stopChild(recorder.child);
}

} // namespace
} // namespace korvane_x11_test
