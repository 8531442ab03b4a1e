/*
 * Answers questions about windows, their applications and workspaces from one cached snapshot of
 * the compositor's state. The snapshot comes from sway's IPC, or from the plain toplevel list when
 * that gives nothing, and is read again only when the action count has changed. Every query goes
 * through it, so answers given between two actions agree with each other. The focused window is
 * expected at the front of the window list, and queries about focus look only there. Workspace
 * queries answer only when the snapshot came from sway.
 */
#include "platform/linux/wlroots/windows.h"

#include <algorithm>
#include <climits>
#include <unistd.h>
#include <vector>

#include "platform/linux/acting.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wayland/listed_windows.h"
#include "platform/linux/wayland/window_values.h"
#include "platform/linux/wlroots/sway_ipc.h"
#include "platform/linux/wlroots/toplevels.h"

namespace platform::wlroots {
namespace {

// The windows as a compositor without sway's IPC lists them: no process, no workspace; the
// window number is the place in the list, from 1.
std::optional<SwayState> listedState()
{
    std::optional<std::vector<Toplevel>> toplevels = listToplevels();
    if (!toplevels)
        return std::nullopt;
    SwayState state;
    for (std::size_t i = 0; i < toplevels->size(); ++i) {
        const Toplevel& toplevel = (*toplevels)[i];
        SwayWindow window;
        // Numbered before the reordering below, so the id keeps the place in the compositor's list
        // and not the place in this vector.
        window.id = static_cast<std::int64_t>(i + 1);
        window.appId = toplevel.appId;
        window.title = toplevel.title;
        window.focused = toplevel.activated;
        state.windows.push_back(std::move(window));
    }
    // Puts the focused window first, where focusedWindow() looks, and leaves the others in order:
    // with the second of three windows activated, the ids run 2, 1, 3.
    std::stable_partition(state.windows.begin(), state.windows.end(), [](const SwayWindow& window) { return window.focused; });
    return state;
}

struct Known {
    std::optional<SwayState> state;
    bool fromSway = false; // only sway's IPC tells workspaces
};

// What the compositor said, asked again only once this process has acted.
const Known& known()
{
    // Empty until the first call, so it differs from any count and the first call always reads.
    static std::optional<std::uint64_t> readAt;
    static Known answer;
    if (readAt != linux_backend::actionCount()) {
        readAt = linux_backend::actionCount();
        answer.state = swayState();
        answer.fromSway = answer.state.has_value();
        // When the list fails too, the empty state is cached like any other answer and not tried
        // again before the next action.
        if (!answer.state)
            answer.state = listedState();
    }
    return answer;
}

const std::optional<SwayState>& state() { return known().state; }

// The pointer leads into the cached list, so it must not be kept across an action: the next query
// after one replaces the list.
const SwayWindow* findWindow(std::int64_t id) { return state() ? wayland::findListedWindow(state()->windows, id) : nullptr; }

RunningApplication applicationOf(const SwayWindow& window)
{
    // An Xwayland window is named by its WM_CLASS class and instance, as on X11.
    const bool x = window.xClass || window.xInstance;
    RunningApplication application = wayland::applicationOfListedWindow(x ? std::string() : window.appId, window.pid);
    // A missing or empty class leaves the identifier found by the lookup above; the instance and
    // the name work the same way.
    if (window.xClass && !window.xClass->empty())
        application.bundleIdentifier = *window.xClass;
    if (window.xInstance && !window.xInstance->empty())
        application.localizedName = *window.xInstance;
    return application;
}

const SwayWindow* focusedWindow()
{
    // Only the first entry is tested; a focused window further back would count as no focus.
    if (!state() || state()->windows.empty() || !state()->windows.front().focused)
        return nullptr;
    return &state()->windows.front();
}

} // namespace

std::optional<RunningApplication> frontmostApplication()
{
    const SwayWindow* window = focusedWindow();
    if (!window)
        return std::nullopt;
    return applicationOf(*window);
}

std::optional<RunningApplication> runningApplication(Pid pid)
{
    // Nothing acts between the two calls, so the id is looked up in the same list it was taken
    // from.
    if (std::optional<std::int64_t> window = focusedWindowOf(pid))
        return applicationOf(*findWindow(*window));
    return std::nullopt;
}

std::optional<std::int64_t> focusedWindowOf(Pid pid)
{
    if (!state())
        return std::nullopt;
    return wayland::focusedListedWindowOf(focusedWindow(), state()->windows, pid);
}

std::optional<Pid> focusedPid()
{
    const SwayWindow* window = focusedWindow();
    // Nothing can mean either that no window has the focus or that the focused one has no known
    // process, as with every window from the plain list.
    return window ? window->pid : std::nullopt;
}

std::optional<bool> focusedWindowIsX()
{
    const SwayWindow* window = focusedWindow();
    if (!window)
        return std::nullopt;
    // Presence is what counts here: an empty class or instance still marks an X window, though
    // applicationOf() ignores empty ones.
    return window->xClass.has_value() || window->xInstance.has_value();
}

std::optional<std::string> windowTitle(std::int64_t id) { return wayland::listedWindowTitle(findWindow(id)); }

std::optional<Pid> windowPid(std::int64_t id)
{
    const SwayWindow* window = findWindow(id);
    return window ? window->pid : std::nullopt;
}

std::optional<Value> copyWindowList()
{
    // An unreadable state gives nothing, while a readable one without windows gives an empty
    // array.
    if (!state())
        return std::nullopt;
    Array list;
    for (const SwayWindow& window : state()->windows) {
        list.push_back(wayland::windowListEntry(window.id, window.pid));
    }
    return arrayValue(std::move(list));
}

std::optional<Value> copySpacesForWindow(std::int64_t id)
{
    // Without sway's IPC there are windows but no workspaces to tell.
    const SwayWindow* window = known().fromSway ? findWindow(id) : nullptr;
    if (!window)
        return std::nullopt;
    Array spaces;
    for (std::int64_t number : window->workspaces)
        spaces.push_back(integerValue(number));
    return arrayValue(std::move(spaces));
}

std::optional<Value> copyManagedDisplaySpaces()
{
    if (!known().fromSway)
        return std::nullopt;
    return wayland::displaySpaces(state()->workspaces);
}

std::optional<std::string> windowsRefusal()
{
    // Nothing in front is said by the empty answer; a compositor whose windows cannot be read
    // at all is said here.
    if (!state() && !wayland::toplevelListOffer())
        return std::string("the windows of this Wayland compositor cannot be read: it offers no toplevel list and "
                           "no sway IPC (SWAYSOCK)\n");
    return std::nullopt;
}

} // namespace platform::wlroots
