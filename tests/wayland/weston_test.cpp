// Under weston, which offers no virtual keyboard (as GNOME and KDE do not). Headless weston
// (Weston.*) has no seat and focuses no window: synthetic input fails plainly, with and without
// an X client on its Xwayland. weston with a keyboard on its seat (WestonWithKeyboard.*, run
// under with-compositor weston-keyboard) focuses windows itself: input goes through Xwayland
// while an X window holds the focus, and fails plainly while a Wayland window does.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "terminal_text.h"
#include "x_children.h"

namespace {

using korvane_wayland_test::awaitCondition;
using korvane_wayland_test::readFile;
using korvane_x11_test::Outcome;
using korvane_x11_test::runHelper;

const std::string REFUSED = "the Wayland compositor offers no virtual keyboard, and no application's X window holds the "
                            "focus: nothing can be typed into the focused window\n";

void expectPlainFailures()
{
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
    };
    const Case cases[] = {
        {{"--paste"}, ""},
        {{"--copy"}, ""},
        {{"--type"}, "text"},
        {{"--send-chord", "ctrl+a"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        Outcome outcome = runHelper(c.arguments, c.input);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, REFUSED);
        EXPECT_TRUE(outcome.out.starts_with("STATE ") && outcome.out.find("trusted=0") != std::string::npos) << outcome.out;
    }
}

TEST(Weston, SyntheticInputFailsPlainlyWithoutAnXClient) { expectPlainFailures(); }

TEST(Weston, SyntheticInputFailsPlainlyWithAnXClientThatHoldsNoFocus)
{
    // An X window exists and XTEST would take keys; weston gives no window the keyboard focus
    // (it has no keyboard), so the keys would go wherever the pointer is.
    korvane_x11_test::Child xterm = korvane_x11_test::startChild("/usr/bin/xterm", {"-e", "sh", "-c", "echo up; exec cat"});
    // The X client is up once it shows in the X server's client list or focus; asking the
    // helper for its frontmost report does not depend on that, so wait for the window itself.
    bool mapped = false;
    for (int i = 0; i < 600 && !mapped; ++i) {
        mapped = std::system("xwininfo -root -tree 2>/dev/null | grep -q XTerm") == 0;
        if (!mapped)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(mapped) << "xterm did not map its window";
    expectPlainFailures();
    korvane_x11_test::stopChild(xterm);
}

TEST(Weston, TheReleaseWatcherNeedsTheXServerAndSaysSoWithoutIt)
{
    // Through Xwayland the modifier state of X is what can be read; with DISPLAY gone, nothing.
    korvane_x11_test::Child watcher =
        korvane_x11_test::startChild(KORVANE_HELPER_PATH, {"--watch-release", "ctrl+space"}, true);
    Outcome outcome = korvane_x11_test::finishChild(watcher);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "the Wayland compositor offers no virtual keyboard, and no X server (Xwayland) can be reached "
                           "through DISPLAY\n");
}

// The test's own connection to Xwayland, to see what the X server names as focused.
struct XServer {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_atom_t activeAtom = atom("_NET_ACTIVE_WINDOW");
    xcb_atom_t pidAtom = atom("_NET_WM_PID");

    ~XServer() { xcb_disconnect(connection); }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t found = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return found;
    }

    // The first 32-bit item of a property; None when it is missing.
    std::uint32_t cardinal(xcb_window_t window, xcb_atom_t property)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        std::uint32_t value = 0;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&value, xcb_get_property_value(reply), 4);
        std::free(reply);
        return value;
    }

    // The X input focus: a window, or None (0) or PointerRoot (1).
    xcb_window_t inputFocus()
    {
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }

    xcb_window_t activeWindow() { return cardinal(root, activeAtom); }

    // Whether both the X input focus and _NET_ACTIVE_WINDOW name this window (None: neither names
    // a window).
    bool namesAsFocused(xcb_window_t window) { return inputFocus() == window && activeWindow() == window; }

    void setInputFocus(xcb_window_t focus)
    {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, focus, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

// xterm running cat in raw mode into a file, so that every key it receives shows as bytes there.
struct Xterm {
    korvane_x11_test::Child child;
    std::string file;
    xcb_window_t window = XCB_NONE;
    std::size_t consumed = 0;
};

const char* const XTERM_TITLE = "Korvane notes";

// Starts xterm and waits until weston has focused it (both the X input focus and
// _NET_ACTIVE_WINDOW on its window) and cat has set the terminal raw.
Xterm startFocusedXterm(XServer& x)
{
    Xterm xterm;
    char path[] = "/tmp/korvane-weston-xterm-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd >= 0)
        ::close(fd);
    xterm.file = path;
    std::string script = "stty raw -echo && printf R > " + xterm.file + ".ready && exec cat > " + xterm.file;
    xterm.child = korvane_x11_test::startChild("/usr/bin/xterm", {"-u8", "-T", XTERM_TITLE, "-e", "sh", "-c", script});
    EXPECT_TRUE(awaitCondition([&] {
        xcb_window_t active = x.activeWindow();
        if (readFile(xterm.file + ".ready") != "R" || active == XCB_NONE ||
            x.cardinal(active, x.pidAtom) != static_cast<std::uint32_t>(xterm.child.pid) || !x.namesAsFocused(active))
            return false;
        xterm.window = active;
        return true;
    })) << "weston did not focus xterm (is weston's seat without a keyboard?)";
    std::remove((xterm.file + ".ready").c_str());
    return xterm;
}

void stopXterm(Xterm& xterm)
{
    korvane_x11_test::stopChild(xterm.child);
    std::remove(xterm.file.c_str());
}

// Presses F12 through the helper and answers what xterm received before it since the last call.
std::optional<std::string> receivedText(Xterm& xterm)
{
    Outcome f12 = runHelper({"--send-chord", "f12"});
    EXPECT_EQ(f12.status, 0) << f12.err;
    return korvane_wayland_test::textBeforeF12(xterm.file, xterm.consumed);
}

// Types the text through the helper; answers what xterm received.
std::optional<std::string> typeInto(Xterm& xterm, const std::string& text)
{
    Outcome typed = runHelper({"--type"}, text);
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(typed.err, "");
    const std::string self = "XTerm[" + std::to_string(xterm.child.pid) + "]";
    EXPECT_TRUE(typed.out.starts_with("STATE front=" + self + " focus=" + self + " ")) << typed.out;
    EXPECT_NE(typed.out.find(" trusted=1 "), std::string::npos) << typed.out;
    EXPECT_EQ(typed.out.find('\n'), typed.out.size() - 1) << typed.out;
    return receivedText(xterm);
}

void expectFrontmostXterm()
{
    Outcome frontmost = runHelper({"--frontmost"});
    EXPECT_EQ(frontmost.status, 0) << frontmost.err;
    EXPECT_EQ(frontmost.out, "NAME xterm\nBUNDLE XTerm\nPATH /usr/bin/xterm\nTITLE " + std::string(XTERM_TITLE) + "\n");
}

// Waits for the window's FocusIn and the FocusOut that follows it: weston's X window manager
// answers a client that moves the focus behind its back by putting the focus back.
bool awaitFocusTakenBack(XServer& x, xcb_window_t window)
{
    bool in = false;
    for (int waited = 0; waited < 30000;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.connection)) {
            const std::uint8_t type = event->response_type & 0x7f;
            const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
            if ((type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) && focus->event == window &&
                focus->mode == XCB_NOTIFY_MODE_NORMAL) {
                if (type == XCB_FOCUS_OUT && in) {
                    std::free(event);
                    return true;
                }
                in = in || type == XCB_FOCUS_IN;
            }
            std::free(event);
        }
        pollfd fd{xcb_get_file_descriptor(x.connection), POLLIN, 0};
        ::poll(&fd, 1, 100);
        waited += 100;
    }
    return false;
}

const std::string TEXT = "Voilà, déjà vu: ёж и Щука — 5€";
const std::string TEXT_AGAIN = "ещё раз: café";

TEST(WestonWithKeyboard, TypesIntoTheXWindowWestonFocusesAndFailsPlainlyWhileAWaylandWindowHasTheFocus)
{
    XServer x;
    ASSERT_FALSE(xcb_connection_has_error(x.connection));
    Xterm xterm = startFocusedXterm(x);
    ASSERT_NE(xterm.window, XCB_NONE);
    {
        SCOPED_TRACE("xterm focused by weston");
        EXPECT_EQ(typeInto(xterm, TEXT), TEXT);
        expectFrontmostXterm();
    }

    // A Wayland window takes the focus: weston names no X window any more (input focus and
    // _NET_ACTIVE_WINDOW both None), and keys through Xwayland would reach nothing.
    korvane_x11_test::Child foot = korvane_x11_test::startChild("/usr/bin/foot", {"sh", "-c", "exec cat"});
    ASSERT_TRUE(awaitCondition([&] { return x.namesAsFocused(XCB_NONE); })) << "foot did not take the focus";
    {
        SCOPED_TRACE("foot focused by weston");
        expectPlainFailures();
        Outcome frontmost = runHelper({"--frontmost"});
        EXPECT_EQ(frontmost.status, 1);
        EXPECT_EQ(frontmost.out, "");
    }
    {
        // A client focusing xterm itself (what xdotool windowfocus does) does not last: weston
        // puts the X focus back to None at once.
        SCOPED_TRACE("xterm focused by a client, taken back by weston");
        const std::uint32_t focusChanges = XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(x.connection, xterm.window, XCB_CW_EVENT_MASK, &focusChanges);
        x.setInputFocus(xterm.window);
        ASSERT_TRUE(awaitFocusTakenBack(x, xterm.window));
        EXPECT_TRUE(x.namesAsFocused(XCB_NONE));
        expectPlainFailures();
    }

    // With the Wayland window gone, weston gives the focus back to xterm.
    korvane_x11_test::stopChild(foot);
    ASSERT_TRUE(awaitCondition([&] { return x.namesAsFocused(xterm.window); })) << "weston did not focus xterm again";
    {
        SCOPED_TRACE("xterm focused again");
        EXPECT_EQ(typeInto(xterm, TEXT_AGAIN), TEXT_AGAIN);
        expectFrontmostXterm();
    }
    // Nothing reached xterm while the Wayland window had the focus.
    EXPECT_EQ(readFile(xterm.file), TEXT + "\x1b[24~" + TEXT_AGAIN + "\x1b[24~");
    stopXterm(xterm);
}

// _NET_ACTIVE_WINDOW alone does not route keys: with the X input focus on PointerRoot or None,
// the keys that XTEST sends reach no window, and the helper must not answer success.
TEST(WestonWithKeyboard, FailsPlainlyOnceAClientMovesTheXFocusOffTheWindow)
{
    XServer x;
    ASSERT_FALSE(xcb_connection_has_error(x.connection));
    Xterm xterm = startFocusedXterm(x);
    ASSERT_NE(xterm.window, XCB_NONE);
    struct Case {
        const char* name;
        xcb_window_t focus;
    };
    for (const Case& c : {Case{"PointerRoot", XCB_INPUT_FOCUS_POINTER_ROOT}, Case{"None", XCB_NONE}}) {
        SCOPED_TRACE(c.name);
        // weston lets a client move the X focus to no window, and leaves _NET_ACTIVE_WINDOW on
        // xterm.
        x.setInputFocus(c.focus);
        expectPlainFailures();
        EXPECT_EQ(x.inputFocus(), c.focus);
        EXPECT_EQ(x.activeWindow(), xterm.window);
        x.setInputFocus(xterm.window);
    }
    // F12 reaches xterm now; any key before it would have arrived first.
    EXPECT_EQ(receivedText(xterm), "");
    stopXterm(xterm);
}

} // namespace
