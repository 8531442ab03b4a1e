#include "platform/linux/x_windows.h"

#include <cstdlib>
#include <deque>

#include "platform/linux/display.h"
#include "platform/linux/x_properties.h"

namespace platform::linux_backend {
namespace {

bool hasWmState(xcb_window_t window)
{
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
    tree.children.assign(children, children + xcb_query_tree_children_length(reply));
    std::free(reply);
    return tree;
}

// Searches below a frame window for the client window that it holds, breadth first.
std::optional<xcb_window_t> clientBelow(xcb_window_t frame)
{
    std::deque<xcb_window_t> queue{frame};
    // Frames are shallow; the bound keeps a deep foreign tree from costing many round trips.
    for (int visited = 0; !queue.empty() && visited < 64; ++visited) {
        xcb_window_t window = queue.front();
        queue.pop_front();
        if (hasWmState(window))
            return window;
        if (std::optional<Tree> tree = queryTree(window))
            queue.insert(queue.end(), tree->children.begin(), tree->children.end());
    }
    return std::nullopt;
}

} // namespace

std::vector<xcb_window_t> clientWindows()
{
    ServerWaitLimit limit;
    std::optional<std::vector<std::uint32_t>> windows = cardinals(rootWindow(), "_NET_CLIENT_LIST");
    return windows ? *windows : std::vector<xcb_window_t>{};
}

std::optional<std::vector<xcb_window_t>> stackedClientWindows()
{
    ServerWaitLimit limit;
    return cardinals(rootWindow(), "_NET_CLIENT_LIST_STACKING");
}

std::optional<xcb_window_t> activeWindow()
{
    ServerWaitLimit limit;
    std::optional<std::uint32_t> window = cardinal(rootWindow(), "_NET_ACTIVE_WINDOW");
    if (!window || *window == XCB_NONE)
        return std::nullopt;
    return *window;
}

std::optional<xcb_window_t> clientWindowOf(xcb_window_t window)
{
    ServerWaitLimit limit;
    xcb_window_t root = rootWindow();
    if (window == XCB_NONE || window == root)
        return std::nullopt;
    xcb_window_t topLevel = window;
    for (xcb_window_t current = window; current != root && current != XCB_NONE;) {
        if (hasWmState(current))
            return current;
        std::optional<Tree> tree = queryTree(current);
        if (!tree)
            return std::nullopt;
        topLevel = current;
        current = tree->parent;
    }
    if (std::optional<xcb_window_t> client = clientBelow(topLevel))
        return client;
    return topLevel;
}

std::optional<xcb_window_t> focusedClientWindow()
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return std::nullopt;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!reply)
        return std::nullopt;
    xcb_window_t focus = reply->focus;
    std::free(reply);
    // PointerRoot (1) and None (0) name no window of their own.
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    return clientWindowOf(focus);
}

bool isApplicationWindow(xcb_window_t window)
{
    ServerWaitLimit limit;
    if (window == XCB_NONE || window == rootWindow())
        return false;
    PropertyAnswer list = readProperty(rootWindow(), atom("_NET_CLIENT_LIST"));
    if (std::optional<std::vector<std::uint32_t>> clients = cardinalsOf(list)) {
        for (std::uint32_t client : *clients)
            if (client == window)
                return readProperty(window, XCB_ATOM_WM_CLASS).windowExists;
        return false;
    }
    if (hasWmState(window))
        return true;
    PropertyAnswer windowClass = readProperty(window, XCB_ATOM_WM_CLASS);
    return windowClass.value && !windowClass.value->bytes.empty();
}

bool isMapped(xcb_window_t window)
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return false;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!reply)
        return false;
    bool mapped = reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return mapped;
}

} // namespace platform::linux_backend
