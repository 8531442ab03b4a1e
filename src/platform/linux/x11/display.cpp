#include "platform/linux/x11/display.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <memory>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/linux/x11/xcb_xkb.h"
#include <xcb/xtest.h>

#include "platform/linux/x11/held_keys.h"
#include "platform/linux/x11/xcb_library.h"

namespace platform::x11 {
namespace {

// The socket that the limit shuts down: the connection's, or while connecting the descriptor
// that the new socket is bound to get. -1 for none.
volatile sig_atomic_t limitedSocket = -1;
volatile sig_atomic_t limitPassed = 0;
int limitDepth = 0;
bool displayAllowed = false;
bool underCompositor = false;

// Shuts the X socket down: the blocked read or poll returns, and XCB marks the connection as
// failed. shutdown is async-signal-safe; nothing else is touched here.
void onServerWaitLimit(int)
{
    int savedErrno = errno;
    limitPassed = 1;
    if (limitedSocket >= 0)
        ::shutdown(limitedSocket, SHUT_RDWR);
    errno = savedErrno;
}

void setLimitTimer(int milliseconds)
{
    itimerval timer{};
    timer.it_value.tv_sec = milliseconds / 1000;
    timer.it_value.tv_usec = (milliseconds % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void installLimitHandler()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = onServerWaitLimit;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a read of standard input on another thread from failing; the X
    // socket's own wait is a poll, which returns whatever the flag says.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &action, nullptr);
}

// The lowest free descriptor, which the next socket gets: the one xcb_connect will open.
int nextFreeDescriptor()
{
    int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0)
        ::close(probe);
    return probe;
}

struct Display {
    bool tried = false;
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    bool xtest = false;
    bool xkb = false;
};

// Asks once for the two input extensions; XKB must be negotiated before any of its requests.
void probeExtensions(Display& state)
{
    xcb_prefetch_extension_data(state.connection, &xcb_test_id);
    xcb_prefetch_extension_data(state.connection, &xcb_xkb_id);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(state.connection, &xcb_test_id);
    state.xtest = xtest && xtest->present;
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(state.connection, &xcb_xkb_id);
    if (!xkb || !xkb->present)
        return;
    xcb_xkb_use_extension_cookie_t cookie =
        xcb_xkb_use_extension(state.connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
    xcb_xkb_use_extension_reply_t* reply = xcb_xkb_use_extension_reply(state.connection, cookie, nullptr);
    state.xkb = reply && reply->supported;
    std::free(reply);
}

Display& display()
{
    static Display state;
    if (state.tried)
        return state;
    state.tried = true;
    // Under a compositor with its own virtual keyboard, DISPLAY names Xwayland, which sees only
    // X windows: the table of ways keeps X11 out of such a run.
    if (!displayAllowed)
        return state;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name || !loadX11Libraries())
        return state;
    // Connecting reads the server's setup, which a stopped server never sends.
    ServerWaitLimit limit;
    limitedSocket = nextFreeDescriptor();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    limitedSocket = -1;
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return state;
    }
    limitedSocket = xcb_get_file_descriptor(connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    state.connection = connection;
    state.screen = it.rem ? it.data : nullptr;
    probeExtensions(state);
    return state;
}

struct FreeEvent {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};

// Events read off the connection by mappingChangesSeen and not yet taken by pollEvent.
std::deque<std::unique_ptr<xcb_generic_event_t, FreeEvent>> inbox;
std::uint64_t mappingChanges = 0;

// Counts the event as news from the server, and a change of the keyboard mapping as such.
void noteEvent(const xcb_generic_event_t* event)
{
    linux_backend::noteActed();
    std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        ++mappingChanges;
        return;
    }
    const xcb_query_extension_reply_t* xkb = display().xkb ? xcb_get_extension_data(display().connection, &xcb_xkb_id) : nullptr;
    if (!xkb || type != xkb->first_event)
        return;
    // The second byte of every XKB event names its kind.
    std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(event)[1];
    if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY)
        ++mappingChanges;
}

} // namespace

void allowDisplay(bool compositorAbove)
{
    displayAllowed = true;
    underCompositor = compositorAbove;
}

bool displayUnderCompositor() { return underCompositor; }

xcb_connection_t* displayConnection() { return display().connection; }
xcb_screen_t* displayScreen() { return display().screen; }

xcb_window_t rootWindow()
{
    xcb_screen_t* screen = displayScreen();
    return screen ? screen->root : XCB_NONE;
}

// A broken connection posts nothing: it is neither trusted nor allowed to post any more.
bool hasXTest() { return display().connection && display().xtest && !displayBroken(); }
bool hasXkb() { return display().connection && display().xkb && !displayBroken(); }

bool syncDisplay()
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return false;
    // GetInputFocus is the cheapest request with a reply; its reply comes after every earlier
    // request has been handled.
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(reply);
    if (!reply)
        return false;
    confirmReleases();
    return true;
}

namespace {

// The next event: from the inbox, else from the connection (read by one of XCB's calls), noted.
xcb_generic_event_t* nextEvent(xcb_generic_event_t* (*read)(xcb_connection_t*))
{
    if (!inbox.empty()) {
        // Whoever takes the event may act on it.
        linux_backend::noteActed();
        xcb_generic_event_t* event = inbox.front().release();
        inbox.pop_front();
        return event;
    }
    xcb_connection_t* connection = displayConnection();
    xcb_generic_event_t* event = connection ? read(connection) : nullptr;
    if (event)
        noteEvent(event);
    return event;
}

} // namespace

xcb_generic_event_t* pollEvent() { return nextEvent(xcb_poll_for_event); }

xcb_generic_event_t* waitForEvent() { return nextEvent(xcb_wait_for_event); }

std::uint64_t mappingChangesSeen()
{
    if (xcb_connection_t* connection = displayConnection())
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
            noteEvent(event);
            inbox.emplace_back(event);
        }
    return mappingChanges;
}

xcb_connection_t* actingConnection()
{
    linux_backend::noteActed();
    return displayConnection();
}

bool displayBroken()
{
    if (limitPassed)
        return true;
    xcb_connection_t* connection = display().connection;
    return connection && xcb_connection_has_error(connection);
}

ServerWaitLimit::ServerWaitLimit()
{
    if (limitDepth++ > 0 || limitPassed)
        return;
    installLimitHandler();
    setLimitTimer(linux_backend::SERVER_WAIT_LIMIT_MS);
}

ServerWaitLimit::~ServerWaitLimit()
{
    if (--limitDepth == 0 && !limitPassed)
        setLimitTimer(0);
}

ClientWaitScope::ClientWaitScope() : outerDepth(limitDepth)
{
    if (limitDepth > 0 && !limitPassed)
        setLimitTimer(0);
    limitDepth = 0;
}

ClientWaitScope::~ClientWaitScope()
{
    limitDepth = outerDepth;
    if (limitDepth > 0 && !limitPassed)
        setLimitTimer(linux_backend::SERVER_WAIT_LIMIT_MS);
}

} // namespace platform::x11
