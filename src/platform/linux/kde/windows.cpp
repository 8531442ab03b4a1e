/*
 * Answers questions about windows and desktops from the state that plasmaState() holds, keeping no
 * copy here. Lookups go through findWindow and activeWindow, which point into that state, and the
 * wayland helpers shape or match what they find. Without a state the queries answer nothing, and
 * windowsRefusal puts that case into words. Desktops are told by their place in the list, counted
 * from 1.
 */
#include "platform/linux/kde/windows.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/linux/kde/plasma_windows.h"
#include "platform/linux/wayland/compositor.h"
#include "platform/linux/wayland/listed_windows.h"
#include "platform/linux/wayland/window_values.h"

namespace platform::kde {
namespace {

// The pointer leads into the window list of plasmaState(), so it must not be kept past a point
// where that state is read again.
const PlasmaWindow* findWindow(std::int64_t id)
{
    const std::optional<PlasmaState>& state = plasmaState();
    return state ? wayland::findListedWindow(state->windows, id) : nullptr;
}

const PlasmaWindow* activeWindow()
{
    const std::optional<PlasmaState>& state = plasmaState();
    if (!state)
        return nullptr;
    for (const PlasmaWindow& window : state->windows)
        if (window.active)
            return &window;
    return nullptr;
}

RunningApplication applicationOf(const PlasmaWindow& window)
{
    return wayland::applicationOfListedWindow(window.appId, window.pid);
}

// The desktops' numbers, from 1 in KWin's order, as the desktop switcher shows them.
std::int64_t desktopNumber(const PlasmaState& state, const std::string& id)
{
    for (std::size_t i = 0; i < state.desktops.size(); ++i)
        if (state.desktops[i] == id)
            return static_cast<std::int64_t>(i + 1);
    // Numbers start at 1, so 0 can only mean an id that is not in the list.
    return 0;
}

} // namespace

std::optional<RunningApplication> frontmostApplication()
{
    const PlasmaWindow* window = activeWindow();
    if (!window)
        return std::nullopt;
    return applicationOf(*window);
}

std::optional<RunningApplication> runningApplication(Pid pid)
{
    // The dereference rests on focusedWindowOf and findWindow seeing the same list, so nothing
    // that renews the state may come between them.
    if (std::optional<std::int64_t> window = focusedWindowOf(pid))
        return applicationOf(*findWindow(*window));
    return std::nullopt;
}

std::optional<std::int64_t> focusedWindowOf(Pid pid)
{
    const std::optional<PlasmaState>& state = plasmaState();
    if (!state)
        return std::nullopt;
    return wayland::focusedListedWindowOf(activeWindow(), state->windows, pid);
}

std::optional<Pid> focusedPid()
{
    const PlasmaWindow* window = activeWindow();
    return window ? window->pid : std::nullopt;
}

std::optional<std::string> windowTitle(std::int64_t id) { return wayland::listedWindowTitle(findWindow(id)); }

std::optional<Pid> windowPid(std::int64_t id)
{
    const PlasmaWindow* window = findWindow(id);
    return window ? window->pid : std::nullopt;
}

std::optional<Value> copyWindowList()
{
    const std::optional<PlasmaState>& state = plasmaState();
    if (!state)
        return std::nullopt;
    // From the top of the stacking order down; windows missing from it after those.
    std::vector<const PlasmaWindow*> order;
    for (auto id = state->stacking.rbegin(); id != state->stacking.rend(); ++id)
        if (const PlasmaWindow* window = findWindow(*id))
            order.push_back(window);
    // Matching by address works because order points into this same vector. With stacking {5, 9}
    // and windows 5, 7, 9 the result is 9, 5, 7.
    for (const PlasmaWindow& window : state->windows)
        if (std::find(order.begin(), order.end(), &window) == order.end())
            order.push_back(&window);
    Array list;
    for (const PlasmaWindow* window : order) {
        list.push_back(wayland::windowListEntry(window->id, window->pid));
    }
    return arrayValue(std::move(list));
}

// An unknown window gives nothing, a window on no listed desktop an empty array. The walk follows
// the state's desktops, not the window's: with desktops a, b, c and a window on c and a, the
// answer is 1, 3.
std::optional<Value> copySpacesForWindow(std::int64_t id)
{
    const PlasmaWindow* window = findWindow(id);
    if (!window)
        return std::nullopt;
    const PlasmaState& state = *plasmaState();
    Array spaces;
    for (std::size_t i = 0; i < state.desktops.size(); ++i) {
        const std::string& desktop = state.desktops[i];
        if (window->onAllDesktops ||
            std::find(window->desktops.begin(), window->desktops.end(), desktop) != window->desktops.end())
            spaces.push_back(integerValue(desktopNumber(state, desktop)));
    }
    return arrayValue(std::move(spaces));
}

std::optional<Value> copyManagedDisplaySpaces()
{
    const std::optional<PlasmaState>& state = plasmaState();
    if (!state)
        return std::nullopt;
    std::vector<std::int64_t> numbers;
    for (std::size_t i = 0; i < state->desktops.size(); ++i)
        numbers.push_back(static_cast<std::int64_t>(i + 1));
    return wayland::displaySpaces(numbers);
}

std::optional<std::string> windowsRefusal()
{
    // Asked first, because a list that is not offered leaves no state either and would otherwise
    // be reported as KWin having stopped answering.
    if (!windowListOffered())
        return std::string("KWin does not let this program read its windows: a desktop entry must list "
                           "org_kde_plasma_window_management in X-KDE-Wayland-Interfaces for it\n");
    if (!plasmaState())
        return std::string("KWin stopped answering\n");
    return std::nullopt;
}

} // namespace platform::kde
