/*
 * Asks the X server about windows in batches: the requests of a batch go out first and their
 * replies are read afterwards, so many answers cost one wait. The answers go into one process-wide
 * Snapshot, which is emptied when the action count changes or the connection fails. windowFacts
 * and focusFacts fill most of it; the client search climbs and descends the window tree through
 * windowFacts and so reuses what is already known. Facts are returned as copies, so a caller's
 * copy outlives the snapshot but can be out of date after the next action.
 */
#include "platform/linux/x11/x_windows.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>

#include "platform/linux/x11/display.h"
#include "platform/linux/x11/x_properties.h"

namespace platform::x11 {
namespace {

// What has been read of windows since this process last acted.
struct Snapshot {
    // The action count at which the answers below were read; a different count makes them all
    // stale.
    std::uint64_t actions = 0;
    std::optional<FocusFacts> focus;
    // The outer optional says whether the question was asked, the inner one what came back. An
    // asked question with no focus window is thus remembered and not sent again.
    std::optional<std::optional<xcb_window_t>> inputFocus;
    std::optional<std::optional<std::vector<xcb_window_t>>> stacked;
    std::map<xcb_window_t, WindowFacts> windows;
    // Also keeps an absent client, so a failed search is not repeated within one snapshot.
    std::map<xcb_window_t, std::optional<xcb_window_t>> clients;
};

// The answers still true: none once this process has acted or the connection has failed.
Snapshot& snapshot()
{
    static Snapshot current;
    std::uint64_t actions = linux_backend::actionCount();
    // While the connection is broken each call empties the snapshot, so answers from failed
    // requests do not last. Elements reached through an earlier reference are gone after such a
    // reset.
    if (current.actions != actions || displayBroken()) {
        current = Snapshot{};
        current.actions = actions;
    }
    return current;
}

// The window of an answer to GetInputFocus; PointerRoot (1) and None (0) name no window of
// their own.
std::optional<xcb_window_t> focusWindowOf(const xcb_get_input_focus_reply_t* reply)
{
    // A failed request gives a null reply, which counts as no focus.
    if (!reply || reply->focus == XCB_NONE || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    return reply->focus;
}

} // namespace

std::vector<xcb_window_t> clientWindows()
{
    // A missing list becomes an empty one here; a caller that must tell the two apart reads
    // focusFacts().clients.
    return focusFacts().clients.value_or(std::vector<xcb_window_t>{});
}

std::optional<std::vector<xcb_window_t>> stackedClientWindows()
{
    ServerWaitLimit limit;
    Snapshot& known = snapshot();
    // focusFacts may already have filled this. An absent property is stored as an engaged outer
    // optional, so it is asked for once.
    if (!known.stacked)
        known.stacked = cardinals(rootWindow(), "_NET_CLIENT_LIST_STACKING");
    // Read through the reference taken above: a new snapshot() call would empty the answer if the
    // connection failed during the request, leaving nothing to dereference.
    return *known.stacked;
}

namespace {

// Searches below a frame window for the client window that it holds, breadth first.
std::optional<xcb_window_t> clientBelow(xcb_window_t frame)
{
    std::deque<xcb_window_t> queue{frame};
    // Frames are shallow; the bound keeps a deep foreign tree from costing many round trips.
    for (int visited = 0; !queue.empty() && visited < 64; ++visited) {
        xcb_window_t window = queue.front();
        queue.pop_front();
        // One window at a time, so each window not yet known costs a round trip. The search stops
        // at the first match, and the bound of 64 includes the frame itself.
        WindowFacts facts = windowFacts({window}).front();
        if (facts.hasWmState)
            return window;
        // Appending at the back finishes one level before the next. A window that is gone has no
        // children and adds nothing.
        queue.insert(queue.end(), facts.children.begin(), facts.children.end());
    }
    return std::nullopt;
}

// Walks up from the window to the client that holds it, and below a frame to its client.
std::optional<xcb_window_t> findClientWindow(xcb_window_t window)
{
    xcb_window_t root = rootWindow();
    xcb_window_t topLevel = window;
    for (xcb_window_t current = window; current != root && current != XCB_NONE;) {
        WindowFacts facts = windowFacts({current}).front();
        if (facts.hasWmState)
            return current;
        // Without a parent the walk cannot reach the root: the window is gone or its tree reply
        // failed.
        if (facts.parent == XCB_NONE)
            return std::nullopt;
        // Trails one step behind current. For 30 inside 20 inside 10 inside the root, the loop
        // ends with current at the root and topLevel at 10, where the downward search begins.
        topLevel = current;
        current = facts.parent;
    }
    if (std::optional<xcb_window_t> client = clientBelow(topLevel))
        return client;
    return topLevel;
}

} // namespace

std::optional<xcb_window_t> clientWindowOf(xcb_window_t window)
{
    ServerWaitLimit limit;
    if (!displayConnection() || window == XCB_NONE || window == rootWindow())
        return std::nullopt;
    // A stored absent client counts as found and is returned as it is.
    if (auto found = snapshot().clients.find(window); found != snapshot().clients.end())
        return found->second;
    std::optional<xcb_window_t> client = findClientWindow(window);
    snapshot().clients[window] = client;
    return client;
}

std::optional<xcb_window_t> inputFocusWindow()
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return std::nullopt;
    Snapshot& known = snapshot();
    // The focus read by focusFacts is preferred, so both functions agree within one snapshot.
    if (known.focus)
        return known.focus->focus;
    if (known.inputFocus)
        return *known.inputFocus;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::optional<xcb_window_t> focus = focusWindowOf(reply);
    std::free(reply);
    snapshot().inputFocus = focus;
    return focus;
}

std::optional<xcb_window_t> focusedClientWindow()
{
    // The focus is often on a child inside the client, hence the climb through clientWindowOf.
    std::optional<xcb_window_t> focus = inputFocusWindow();
    return focus ? clientWindowOf(*focus) : std::nullopt;
}

FocusFacts focusFacts()
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return {};
    if (const std::optional<FocusFacts>& known = snapshot().focus)
        return *known;
    xcb_window_t root = rootWindow();
    // All four requests are sent before the first reply is read; reading in between would add a
    // wait for each.
    xcb_get_property_cookie_t active = askProperty(root, atom("_NET_ACTIVE_WINDOW"));
    xcb_get_property_cookie_t clients = askProperty(root, atom("_NET_CLIENT_LIST"));
    // The stacking order is wanted by most who ask where input goes; it comes in the same trip.
    xcb_get_property_cookie_t stacked = askProperty(root, atom("_NET_CLIENT_LIST_STACKING"));
    xcb_get_input_focus_cookie_t focusCookie = xcb_get_input_focus(connection);
    FocusFacts facts;
    std::optional<std::vector<std::uint32_t>> activeItems = cardinalsOf(propertyAnswer(active));
    // The window manager publishes 0 when no window is active; that is reported as absent.
    if (activeItems && !activeItems->empty() && activeItems->front() != XCB_NONE)
        facts.active = activeItems->front();
    facts.clients = cardinalsOf(propertyAnswer(clients));
    std::optional<std::vector<xcb_window_t>> stacking = cardinalsOf(propertyAnswer(stacked));
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, focusCookie, nullptr);
    facts.focus = focusWindowOf(focus);
    std::free(focus);
    Snapshot& known = snapshot();
    known.focus = facts;
    // A stacking order given out earlier stays, so callers see one order for the whole snapshot.
    if (!known.stacked)
        known.stacked = stacking;
    return facts;
}

std::vector<WindowFacts> windowFacts(const std::vector<xcb_window_t>& windows)
{
    ServerWaitLimit limit;
    xcb_connection_t* connection = displayConnection();
    // One default entry for each window keeps the result matched to the argument by index, and
    // lets callers take front() without a test.
    if (!connection)
        return std::vector<WindowFacts>(windows.size());
    std::map<xcb_window_t, WindowFacts>& known = snapshot().windows;
    std::vector<xcb_window_t> unknown;
    // Known windows and repeats are left out. With 7 known, {5, 5, 7} asks only for 5 and still
    // returns three entries.
    for (xcb_window_t window : windows)
        if (!known.contains(window) && std::find(unknown.begin(), unknown.end(), window) == unknown.end())
            unknown.push_back(window);
    // The pending replies of one window, kept at the same index as the window in unknown.
    struct Questions {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t state, windowClass, pid, types, states;
        xcb_query_tree_cookie_t tree;
    };
    if (!unknown.empty()) {
        xcb_atom_t stateAtom = atom("WM_STATE");
        xcb_atom_t pidAtom = atom("_NET_WM_PID");
        xcb_atom_t typeAtom = atom("_NET_WM_WINDOW_TYPE");
        xcb_atom_t statesAtom = atom("_NET_WM_STATE");
        std::vector<Questions> questions;
        for (xcb_window_t window : unknown)
            questions.push_back({xcb_get_window_attributes(connection, window), askProperty(window, stateAtom),
                                 askProperty(window, XCB_ATOM_WM_CLASS), askProperty(window, pidAtom),
                                 askProperty(window, typeAtom), askProperty(window, statesAtom),
                                 xcb_query_tree(connection, window)});
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            const Questions& asked = questions[i];
            WindowFacts window;
            xcb_generic_error_t* error = nullptr;
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection, asked.attributes, &error);
            // A window that is mapped under an unmapped ancestor (unviewable) counts as mapped
            // too.
            window.mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
            std::free(attributes);
            std::free(error);
            window.hasWmState = propertyAnswer(asked.state).value.has_value();
            PropertyAnswer windowClass = propertyAnswer(asked.windowClass);
            // Existence is taken from the WM_CLASS answer, not from the attributes reply.
            window.exists = windowClass.windowExists;
            window.hasClassBytes = windowClass.value && !windowClass.value->bytes.empty();
            window.windowClass = windowClassOf(windowClass);
            window.pid = windowPidOf(propertyAnswer(asked.pid));
            window.types = cardinalsOf(propertyAnswer(asked.types));
            window.states = cardinalsOf(propertyAnswer(asked.states));
            // Without a reply the parent stays XCB_NONE, which ends the climb in findClientWindow.
            if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, asked.tree, nullptr)) {
                window.parent = tree->parent;
                const xcb_window_t* children = xcb_query_tree_children(tree);
                // The children lie inside the reply, so they are copied before it is freed.
                window.children.assign(children, children + xcb_query_tree_children_length(tree));
                std::free(tree);
            }
            // Windows that are gone are stored as well and not asked about again.
            known[unknown[i]] = std::move(window);
        }
    }
    std::vector<WindowFacts> facts;
    for (xcb_window_t window : windows)
        facts.push_back(known[window]);
    return facts;
}

bool isApplicationWindow(xcb_window_t window, const WindowFacts& facts, const std::optional<std::vector<xcb_window_t>>& clients)
{
    if (window == XCB_NONE || window == rootWindow())
        return false;
    // A list that is present but empty rejects every window; only an absent list leads to the
    // client's own marks. A listed window must still exist, as the list can lag behind.
    if (clients)
        return std::find(clients->begin(), clients->end(), window) != clients->end() && facts.exists;
    return facts.hasWmState || facts.hasClassBytes;
}

} // namespace platform::x11
