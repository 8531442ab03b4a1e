// "--frontmost" when the input goes to no application, and for a window that does not name its
// process. Each case sets the scene on a private server without a window manager, playing the
// window manager's part itself where it needs one.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "fault_fixture.h"

namespace korvane_fault_test {
namespace {

constexpr int HELPER_LIMIT_MS = 15000;

// Sets up windows and properties as an ordinary client. It borrows the connection, which the test
// opens and closes. Most requests are only queued by xcb, so a scene is sure to stand only after
// sync.
struct Scene {
    xcb_connection_t* connection;
    xcb_window_t root;

    xcb_atom_t atom(const char* name) const
    {
        // The 0 asks the server to create the name if it is new, as it may well be on a fresh
        // server where no window manager has used it.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }
    void setText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& text) const
    {
        // With format 8 the length counts bytes. It comes from the string's size, so NULs inside
        // the text are kept.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                            static_cast<std::uint32_t>(text.size()), text.data());
    }
    void setWindows(const char* property, const std::vector<xcb_window_t>& windows) const
    {
        // With format 32 the length counts windows, not bytes. An empty list still creates the
        // property, which then exists with no items.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom(property), XCB_ATOM_WINDOW, 32,
                            static_cast<std::uint32_t>(windows.size()), windows.data());
    }
    // A mapped window with the focus; the class is WM_CLASS's instance and class, NUL-ended.
    xcb_window_t focusedWindow(const std::string& windowClass) const
    {
        xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (!windowClass.empty())
            setText(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, windowClass);
        xcb_map_window(connection, window);
        // No window manager holds the map request back, so the window is viewable once the server
        // has handled it and can take the focus; there is no need to wait for an event as
        // watchKeys does.
        sync();
        // Should the window go away, the focus falls back to the pointer root and not to a parent
        // window. The request may still be queued on return.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        return window;
    }
    void sync() const
    {
        // A request with a reply makes xcb send what it has queued, and the server answers a
        // client's requests in order, so all earlier ones are done when the reply is here.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

// One scene with the exit status and the exact standard output that the helper must give for it.
struct FrontmostCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(const Scene&)> setUp;
    int status;
    const char* output;
};

class Frontmost : public ::testing::TestWithParam<FrontmostCase> {};

TEST_P(Frontmost, ReportsOnlyAnApplication)
{
    const FrontmostCase& c = GetParam();
    XServer server;
    startXServer(server);
    ASSERT_FALSE(server.display.empty());
    xcb_connection_t* connection = xcb_connect(server.display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    Scene scene{connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root};
    c.setUp(scene);
    // The helper comes in on a connection of its own, and the server keeps no order between
    // clients, so the scene must be complete before it starts.
    scene.sync();

    Helper helper = startHelper({"--frontmost"}, server.display);
    Ending ending = finishHelper(helper, HELPER_LIMIT_MS);
    EXPECT_FALSE(ending.hung);
    EXPECT_EQ(ending.status, c.status);
    EXPECT_EQ(ending.out, c.output);
    EXPECT_EQ(ending.err, "");
    // Open until the helper has ended: the server destroys a client's windows when its connection
    // closes, and the scene would go with them.
    xcb_disconnect(connection);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Frontmost,
    ::testing::Values(
        FrontmostCase{"NoWindowAtAll", [](const Scene&) {}, 1, ""},
        FrontmostCase{"ActiveWindowDestroyed",
                      [](const Scene& scene) {
                          // The length is given because a plain literal would end at the first
                          // NUL: twice six letters and a NUL make 14.
                          xcb_window_t window = scene.focusedWindow(std::string("editor\0Editor\0", 14));
                          scene.setWindows("_NET_ACTIVE_WINDOW", {window});
                          scene.sync();
                          // The root's property goes on naming the window after it is gone, so the
                          // helper meets a stale id and must report no application.
                          xcb_destroy_window(scene.connection, window);
                      },
                      1, ""},
        FrontmostCase{"WindowManagersOwnWindowFocused",
                      [](const Scene& scene) {
                          // Like a window manager's check window: focused, named, but managing
                          // no client, with an empty client list.
                          xcb_window_t own = scene.focusedWindow(std::string("\0\0", 2));
                          scene.setText(own, scene.atom("_NET_WM_NAME"), scene.atom("UTF8_STRING"), "Manager");
                          scene.setWindows("_NET_SUPPORTING_WM_CHECK", {own});
                          // The list is present but empty, which is not the same as a root without
                          // the property.
                          scene.setWindows("_NET_CLIENT_LIST", {});
                      },
                      1, ""},
        FrontmostCase{"WindowWithoutProcess",
                      [](const Scene& scene) {
                          // The scene gives no process id, so the expected output comes from the
                          // window alone: the instance "notes" as NAME, the class "Notes" as
                          // BUNDLE and _NET_WM_NAME as TITLE.
                          xcb_window_t window = scene.focusedWindow(std::string("notes\0Notes\0", 12));
                          scene.setText(window, scene.atom("_NET_WM_NAME"), scene.atom("UTF8_STRING"), "Shopping list");
                          scene.setWindows("_NET_ACTIVE_WINDOW", {window});
                      },
                      0, "NAME notes\nBUNDLE Notes\nTITLE Shopping list\n"}),
    [](const ::testing::TestParamInfo<FrontmostCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace korvane_fault_test
