/*
 * Finds the client windows of the X display, the one that has the focus, and the facts by which an
 * application's window is recognised. The window lists come from properties on the root window,
 * while the way from an arbitrary window to its client climbs the window tree and, if that fails,
 * searches down again. Where several facts are wanted together, the requests go out before their
 * replies are awaited, which saves round trips. The cookies are then redeemed in the order in
 * which they were sent.
 */
#include "platform/linux/x_windows.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "platform/linux/display.h"
#include "platform/linux/x_properties.h"

namespace platform::linux_backend {
namespace {

bool hasWmState(xcb_window_t window)
{
    // Only the presence of the property counts; its value is not looked at.
    return readProperty(window, atom("WM_STATE")).value.has_value();
}

struct Tree {
    xcb_window_t parent = XCB_NONE;
    std::vector<xcb_window_t> children;
};

std::optional<Tree> queryTree(xcb_window_t window)
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return std::nullopt;
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!reply)
        return std::nullopt;
    Tree tree;
    tree.parent = reply->parent;
    const xcb_window_t* children = xcb_query_tree_children(reply);
    // The child array lies inside the reply, so it is copied before the reply is freed.
    tree.children.assign(children, children + xcb_query_tree_children_length(reply));
    std::free(reply);
    return tree;
}

// Searches below a frame window for the client window that it holds, breadth first.
std::optional<xcb_window_t> clientBelow(xcb_window_t frame)
{
    // The frame itself is tested first, then its children, then theirs, so the client nearest to
    // the frame wins.
    std::deque<xcb_window_t> queue{frame};
    // Frames are shallow; the bound keeps a deep foreign tree from costing many round trips.
    for (int visited = 0; !queue.empty() && visited < 64; ++visited) {
        xcb_window_t window = queue.front();
        queue.pop_front();
        if (hasWmState(window))
            return window;
        // A window that vanished during the search adds no children, and the search goes on with
        // the rest of the queue.
        if (std::optional<Tree> tree = queryTree(window))
            queue.insert(queue.end(), tree->children.begin(), tree->children.end());
    }
    return std::nullopt;
}

// The window of an answer to GetInputFocus; PointerRoot (1) and None (0) name no window of
// their own.
std::optional<xcb_window_t> focusWindowOf(const xcb_get_input_focus_reply_t* reply)
{
    if (!reply || reply->focus == XCB_NONE || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    return reply->focus;
}

} // namespace

std::vector<xcb_window_t> clientWindows()
{
    ServerWaitLimit limit;
    std::optional<std::vector<std::uint32_t>> windows = cardinals(rootWindow(), "_NET_CLIENT_LIST");
    // A missing list and an empty one look the same to the caller here, unlike in
    // stackedClientWindows.
    return windows ? *windows : std::vector<xcb_window_t>{};
}

std::optional<std::vector<xcb_window_t>> stackedClientWindows()
{
    ServerWaitLimit limit;
    return cardinals(rootWindow(), "_NET_CLIENT_LIST_STACKING");
}

std::optional<xcb_window_t> clientWindowOf(xcb_window_t window)
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    xcb_window_t root = rootWindow();
    if (!connection || window == XCB_NONE || window == root)
        return std::nullopt;
    // Trails current by one level, so when the climb reaches the root it holds the root's child.
    // For a button inside client C, the climb stops at C. For a frame F around C, it reaches the
    // root with topLevel F, and clientBelow(F) then finds C.
    xcb_window_t topLevel = window;
    for (xcb_window_t current = window; current != root && current != XCB_NONE;) {
        // Both questions of a level go out together.
        xcb_get_property_cookie_t state = askProperty(current, atom("WM_STATE"));
        xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection, current);
        bool hasState = propertyAnswer(state).value.has_value();
        // The tree reply is collected before hasState is tested, so that an early return leaves no
        // reply unclaimed.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, treeCookie, nullptr);
        xcb_window_t parent = tree ? tree->parent : XCB_NONE;
        std::free(tree);
        if (hasState)
            return current;
        // Only a root window has no parent, so this means that the query failed, for instance
        // because the window is gone.
        if (parent == XCB_NONE)
            return std::nullopt;
        topLevel = current;
        current = parent;
    }
    if (std::optional<xcb_window_t> client = clientBelow(topLevel))
        return client;
    return topLevel;
}

std::optional<xcb_window_t> inputFocusWindow()
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return std::nullopt;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::optional<xcb_window_t> focus = focusWindowOf(reply);
    std::free(reply);
    return focus;
}

std::optional<xcb_window_t> focusedClientWindow()
{
    std::optional<xcb_window_t> focus = inputFocusWindow();
    // The focus may lie on a child deep inside a client, so it is mapped to the window around it.
    return focus ? clientWindowOf(*focus) : std::nullopt;
}

FocusFacts focusFacts()
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return {};
    xcb_window_t root = rootWindow();
    // The first use of an atom name can cost a round trip of its own; once both names are known,
    // the three requests leave together.
    xcb_get_property_cookie_t active = askProperty(root, atom("_NET_ACTIVE_WINDOW"));
    xcb_get_property_cookie_t clients = askProperty(root, atom("_NET_CLIENT_LIST"));
    xcb_get_input_focus_cookie_t focusCookie = xcb_get_input_focus(connection);
    FocusFacts facts;
    std::optional<std::vector<std::uint32_t>> activeItems = cardinalsOf(propertyAnswer(active));
    // The property may be present with the value 0 when no window is active, so that value is
    // treated as absent.
    if (activeItems && !activeItems->empty() && activeItems->front() != XCB_NONE)
        facts.active = activeItems->front();
    facts.clients = cardinalsOf(propertyAnswer(clients));
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, focusCookie, nullptr);
    facts.focus = focusWindowOf(focus);
    std::free(focus);
    return facts;
}

// Collects the facts of many windows in one batch; entry i of the result belongs to windows[i],
// also without a connection.
std::vector<WindowFacts> windowFacts(const std::vector<xcb_window_t>& windows)
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return std::vector<WindowFacts>(windows.size());
    struct Questions {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t state, windowClass, pid;
    };
    // Both atoms are looked up before the loop, since a lookup inside it could wait for the server
    // between the requests.
    xcb_atom_t stateAtom = atom("WM_STATE");
    xcb_atom_t pidAtom = atom("_NET_WM_PID");
    std::vector<Questions> questions;
    for (xcb_window_t window : windows)
        questions.push_back({xcb_get_window_attributes(connection, window), askProperty(window, stateAtom),
                             askProperty(window, XCB_ATOM_WM_CLASS), askProperty(window, pidAtom)});
    std::vector<WindowFacts> facts;
    for (const Questions& asked : questions) {
        WindowFacts window;
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection, asked.attributes, &error);
        // A window that is mapped below an unmapped ancestor (unviewable) counts as mapped too.
        window.mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
        // At most one of reply and error is set; free accepts the null one.
        std::free(error);
        window.hasWmState = propertyAnswer(asked.state).value.has_value();
        PropertyAnswer windowClass = propertyAnswer(asked.windowClass);
        // Existence is judged by the answer and not by the value, so a window without WM_CLASS
        // still exists.
        window.exists = windowClass.windowExists;
        window.hasClassBytes = windowClass.value && !windowClass.value->bytes.empty();
        window.windowClass = windowClassOf(windowClass);
        window.pid = windowPidOf(propertyAnswer(asked.pid));
        facts.push_back(std::move(window));
    }
    return facts;
}

// Decides from facts gathered earlier. A given client list has the last word, so an empty list
// rejects every window whatever its WM_STATE or class; the marks of the window itself count only
// when there is no list.
bool isApplicationWindow(xcb_window_t window, const WindowFacts& facts, const std::optional<std::vector<xcb_window_t>>& clients)
{
    if (window == XCB_NONE || window == rootWindow())
        return false;
    if (clients)
        return std::find(clients->begin(), clients->end(), window) != clients->end() && facts.exists;
    return facts.hasWmState || facts.hasClassBytes;
}

} // namespace platform::linux_backend
