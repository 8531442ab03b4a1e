// The window and accessibility services of the X backend, called in-process.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "platform/applications.h"
#include "platform/session.h"
#include "x_fixture.h"

namespace korvane_x11_test {
namespace {

// The request passes 0 for only-if-exists, so the server creates a name it does not yet know. Each
// call waits for its reply, a round trip; XCB_NONE comes back when there is no reply.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    // The caller owns an xcb reply and must free it, so the atom is copied out first; free accepts
    // the null of a failed request.
    std::free(reply);
    return atom;
}

// Maps a dock window (a panel) of the test's own, above everything.
xcb_window_t mapDock()
{
    xcb_connection_t* connection = testConnection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1280, 30, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // The type and the pid are set before the window is mapped, so that a window manager finds
    // them when it first handles the window.
    xcb_atom_t dock = internAtom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    std::uint32_t pid = 4242;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    // The flush only sends the requests. The window manager takes up the new window in its own
    // time, and no reply here tells when it has, hence the fixed wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return window;
}

// Gives null when the window is not a text-keyed dictionary. The test below takes the layer and
// number as present in each entry but checks the owner pid, which may be absent.
const platform::Value* entryOf(const platform::Value& window, const char* key)
{
    const platform::Dictionary* dictionary = platform::asTextKeyedDictionary(window);
    return dictionary ? platform::lookup(*dictionary, key) : nullptr;
}

using WindowsSeam = XTest;

// The start order sets up the expected stacking: "below", then "on top", then the dock. With the
// list front to back, the first window on layer 0 belongs to "on top"; back to front, it would be
// that of "below".
TEST_F(WindowsSeam, WindowListGoesFrontToBackWithDocksOffTheNormalLayer)
{
    Recorder below = startRecorder("below");
    Recorder recorder = startRecorder("on top");
    xcb_window_t dock = mapDock();
    std::optional<platform::Value> list = platform::copyWindowList();
    ASSERT_TRUE(list);
    const platform::Array* windows = platform::asArray(*list);
    ASSERT_TRUE(windows);
    // Both stay empty if no window matches, and an empty optional equals no number, so a missing
    // window fails the expectations after the loop.
    std::optional<std::int64_t> dockLayer, firstNormalPid;
    for (const platform::Value& window : *windows) {
        const std::int64_t* layer = platform::asInteger(*entryOf(window, "kCGWindowLayer"));
        const platform::Value* pid = entryOf(window, "kCGWindowOwnerPID");
        // The window number is compared with the X window id. Testing for the dock first keeps it
        // from counting as the first normal window, whatever its layer.
        if (*platform::asInteger(*entryOf(window, "kCGWindowNumber")) == dock)
            dockLayer = *layer;
        else if (*layer == 0 && !firstNormalPid && pid)
            firstNormalPid = *platform::asInteger(*pid);
    }
    EXPECT_EQ(dockLayer, 20);
    EXPECT_EQ(firstNormalPid, recorder.pid);
    // The dock belongs to the test's own connection, so stopping the recorders would not remove
    // it.
    xcb_destroy_window(testConnection(), dock);
    xcb_flush(testConnection());
    stopChild(recorder.child);
    stopChild(below.child);
}

// Walks from the system-wide element to the application, its window and the title. Each step
// dereferences the element from the step before, so the ASSERTs end the test where a link is
// missing.
TEST_F(WindowsSeam, FocusedApplicationLeadsToTheTitleOfItsWindow)
{
    Recorder recorder = startRecorder("Ünïcode title");
    platform::AccessibilityElementRef systemWide = platform::createSystemWideElement();
    platform::AttributeResult application = platform::copyAttributeValue(*systemWide, "AXFocusedApplication");
    ASSERT_EQ(application.status, 0);
    auto* element = std::get_if<platform::AccessibilityElementRef>(&application.value);
    ASSERT_TRUE(element);
    EXPECT_EQ(platform::elementPid(**element), recorder.pid);

    platform::AttributeResult window = platform::copyAttributeValue(**element, "AXFocusedWindow");
    ASSERT_EQ(window.status, 0);
    auto* windowElement = std::get_if<platform::AccessibilityElementRef>(&window.value);
    ASSERT_TRUE(windowElement);
    platform::AttributeResult title = platform::copyAttributeValue(**windowElement, "AXTitle");
    EXPECT_EQ(title.status, 0);
    EXPECT_EQ(std::get<std::string>(title.value), "Ünïcode title");

    // A process without windows has no focused window; an unknown attribute is refused.
    platform::AccessibilityElementRef stranger = platform::createApplicationElement(999999);
    EXPECT_EQ(platform::copyAttributeValue(*stranger, "AXFocusedWindow").status, -25212);
    EXPECT_EQ(platform::copyAttributeValue(*systemWide, "AXRole").status, -25205);
    EXPECT_FALSE(platform::runningApplication(999999));
    std::optional<platform::RunningApplication> running = platform::runningApplication(recorder.pid);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->bundleIdentifier, "KorvaneRecorder");
    stopChild(recorder.child);
}

} // namespace
} // namespace korvane_x11_test
