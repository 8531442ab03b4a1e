/*
 * Keeps a running picture of KWin's windows and virtual desktops and hands out a snapshot of it.
 * KWin's events arrive during the round trips of update() and are written by the callbacks into
 * one shared listener. New windows are first queued as announced, then asked for and given a
 * listener of their own, and a second round trip brings their details. plasmaState() runs this at
 * most once per action count and copies the result.
 */
#include "platform/linux/kde/plasma_windows.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/linux/acting.h"
#include "platform/linux/wayland/compositor.h"
#include "plasma-windows-client.h"
#include "wayland-core-client.h"

namespace platform::kde {
namespace {

// Binding takes the lower of this and what KWin offers: an offer of 14 binds 14, one of 20 binds
// 16. Asking for more than was offered is a protocol error, and KWin sends no event newer than the
// bound version.
constexpr std::uint32_t WINDOW_LIST_VERSION = 16;
constexpr std::uint32_t DESKTOPS_VERSION = 2;
// Bits of the window's state flags.
constexpr std::uint32_t STATE_ACTIVE = 1u << 0;
constexpr std::uint32_t STATE_ON_ALL_DESKTOPS = 1u << 6;

// Its address is the data pointer of the window's callbacks, so it must not move; the list holds
// it by unique_ptr, which keeps it in place when the vector grows.
struct Window {
    org_kde_plasma_window* proxy = nullptr;
    PlasmaWindow told;
    bool gone = false;
};

struct Desktop {
    std::string id;
    std::uint32_t position = 0;
};

struct Listener {
    // Set at the first update even when binding fails, so binding is tried once; later updates
    // then stop at the null manager.
    bool bound = false;
    org_kde_plasma_window_management* manager = nullptr;
    org_kde_plasma_virtual_desktop_management* desktopManager = nullptr;
    // Windows stay bound for the whole run: KWin then tells each change as it happens.
    std::vector<std::unique_ptr<Window>> windows;
    // Windows told but not yet asked for: KWin names them by number, and from version 13 on by
    // number and uuid, which it then wants to be asked by.
    struct Announced {
        std::uint32_t id;
        std::string uuid;
    };
    std::vector<Announced> announced;
    std::vector<std::uint32_t> stacking;
    std::vector<Desktop> desktops;
};

// The manager and desktop callbacks get no data pointer and write here directly, while window
// callbacks get their own Window.
Listener listener;

void onTitle(void* data, org_kde_plasma_window*, const char* title) { static_cast<Window*>(data)->told.title = title; }
void onAppId(void* data, org_kde_plasma_window*, const char* appId) { static_cast<Window*>(data)->told.appId = appId; }
// Each event carries the whole set of flags, so both fields are overwritten: 65 (64 + 1) makes the
// window active and on all desktops, 0 clears both.
void onState(void* data, org_kde_plasma_window*, std::uint32_t flags)
{
    auto* window = static_cast<Window*>(data);
    window->told.active = flags & STATE_ACTIVE;
    window->told.onAllDesktops = flags & STATE_ON_ALL_DESKTOPS;
}
void onDesktopNumber(void*, org_kde_plasma_window*, std::int32_t) {}
void onIconName(void*, org_kde_plasma_window*, const char*) {}
// Only marks the entry, which stays in the list as the callbacks' data; plasmaState() leaves
// marked windows out.
void onUnmapped(void* data, org_kde_plasma_window*) { static_cast<Window*>(data)->gone = true; }
void onInitialState(void*, org_kde_plasma_window*) {}
void onParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void onGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void onIcon(void*, org_kde_plasma_window*) {}
// Zero or a value above INT32_MAX is dropped before the cast, and the pid keeps what it had.
void onPid(void* data, org_kde_plasma_window*, std::uint32_t pid)
{
    auto* window = static_cast<Window*>(data);
    if (pid > 0 && pid <= INT32_MAX)
        window->told.pid = static_cast<Pid>(pid);
}
// A desktop told twice is kept once, so a single leave event is enough to remove it.
void onDesktopEntered(void* data, org_kde_plasma_window*, const char* id)
{
    auto& desktops = static_cast<Window*>(data)->told.desktops;
    if (std::find(desktops.begin(), desktops.end(), id) == desktops.end())
        desktops.emplace_back(id);
}
void onDesktopLeft(void* data, org_kde_plasma_window*, const char* id)
{
    auto& desktops = static_cast<Window*>(data)->told.desktops;
    desktops.erase(std::remove(desktops.begin(), desktops.end(), id), desktops.end());
}
void onMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
void onActivity(void*, org_kde_plasma_window*, const char*) {}
void onResourceName(void* data, org_kde_plasma_window*, const char* name)
{
    static_cast<Window*>(data)->told.resourceName = name;
}

// libwayland calls these by position, so the order must be that of the protocol's events.
// onActivity fills two neighbouring slots, as both events have the same signature and are ignored.
const org_kde_plasma_window_listener WINDOW_LISTENER = {
    onTitle, onAppId, onState, onDesktopNumber, onIconName, onUnmapped, onInitialState, onParent, onGeometry,
    onIcon, onPid, onDesktopEntered, onDesktopLeft, onMenu, onActivity, onActivity, onResourceName,
};

void onShowDesktop(void*, org_kde_plasma_window_management*, std::uint32_t) {}
// The empty uuid makes update() ask for this window by number.
void onWindow(void*, org_kde_plasma_window_management*, std::uint32_t id) { listener.announced.push_back({id, {}}); }
// Replaces the whole order. The array's size is in bytes, so 12 bytes give three ids, and they are
// copied because the array is only valid during the callback.
void onStacking(void*, org_kde_plasma_window_management*, wl_array* ids)
{
    listener.stacking.clear();
    const auto* first = static_cast<const std::uint32_t*>(ids->data);
    listener.stacking.assign(first, first + ids->size / sizeof(std::uint32_t));
}
void onStackingUuids(void*, org_kde_plasma_window_management*, const char*) {}
void onWindowWithUuid(void*, org_kde_plasma_window_management*, std::uint32_t id, const char* uuid)
{
    listener.announced.push_back({id, uuid});
}

const org_kde_plasma_window_management_listener MANAGER_LISTENER = {onShowDesktop, onWindow, onStacking,
                                                                     onStackingUuids, onWindowWithUuid};

// An id told again replaces its old entry, and the list is kept sorted by position: desktops told
// at 2, 0 and 1 end up as 0, 1, 2. plasmaState() relies on this, as it passes on the ids without
// positions.
void onDesktopCreated(void*, org_kde_plasma_virtual_desktop_management*, const char* id, std::uint32_t position)
{
    auto& desktops = listener.desktops;
    desktops.erase(std::remove_if(desktops.begin(), desktops.end(), [&](const Desktop& d) { return d.id == id; }),
                   desktops.end());
    desktops.push_back({id, position});
    std::stable_sort(desktops.begin(), desktops.end(),
                     [](const Desktop& a, const Desktop& b) { return a.position < b.position; });
}
void onDesktopRemoved(void*, org_kde_plasma_virtual_desktop_management*, const char* id)
{
    auto& desktops = listener.desktops;
    desktops.erase(std::remove_if(desktops.begin(), desktops.end(), [&](const Desktop& d) { return d.id == id; }),
                   desktops.end());
}
void onDesktopsDone(void*, org_kde_plasma_virtual_desktop_management*) {}
void onRows(void*, org_kde_plasma_virtual_desktop_management*, std::uint32_t) {}

const org_kde_plasma_virtual_desktop_management_listener DESKTOPS_LISTENER = {onDesktopCreated, onDesktopRemoved,
                                                                              onDesktopsDone, onRows};

// False only without the window list. The virtual desktops are optional: without them the desktop
// list stays empty. Each listener is added before the next round trip, so the first events find it
// in place.
bool bind()
{
    std::optional<wayland::GlobalOffer> offer = wayland::kdeGlobalOffer(wayland::KdeGlobal::windowManagement);
    if (!offer)
        return false;
    listener.manager = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
        offer->registry, offer->name, &org_kde_plasma_window_management_interface,
        std::min(offer->version, WINDOW_LIST_VERSION)));
    org_kde_plasma_window_management_add_listener(listener.manager, &MANAGER_LISTENER, nullptr);
    if (std::optional<wayland::GlobalOffer> desktops = wayland::kdeGlobalOffer(wayland::KdeGlobal::virtualDesktops)) {
        listener.desktopManager = static_cast<org_kde_plasma_virtual_desktop_management*>(wl_registry_bind(
            desktops->registry, desktops->name, &org_kde_plasma_virtual_desktop_management_interface,
            std::min(desktops->version, DESKTOPS_VERSION)));
        org_kde_plasma_virtual_desktop_management_add_listener(listener.desktopManager, &DESKTOPS_LISTENER, nullptr);
    }
    return true;
}

// Brings what KWin told up to date: one round trip for what changed, one more to hear about
// windows that are new.
bool update()
{
    if (!listener.bound) {
        listener.bound = true;
        if (!bind())
            return false;
    }
    // This round trip runs the callbacks for everything sent so far; after the first bind that
    // includes the announcements of windows already open.
    if (!listener.manager || !wayland::roundTrip())
        return false;
    if (listener.announced.empty())
        return true;
    // Nothing is dispatched inside the loop, so the queue cannot change under it, and each window
    // has its listener before its first event is handled.
    for (const Listener::Announced& announced : listener.announced) {
        auto window = std::make_unique<Window>();
        window->told.id = announced.id;
        window->proxy = announced.uuid.empty()
                            ? org_kde_plasma_window_management_get_window(listener.manager, announced.id)
                            : org_kde_plasma_window_management_get_window_by_uuid(listener.manager, announced.uuid.c_str());
        org_kde_plasma_window_add_listener(window->proxy, &WINDOW_LISTENER, window.get());
        listener.windows.push_back(std::move(window));
    }
    // Emptied before the round trip, so a window announced during it stays queued for the next
    // update.
    listener.announced.clear();
    return wayland::roundTrip();
}

} // namespace

// Looks only at the offer and binds nothing, so it can be asked without starting the window list.
bool windowListOffered() { return wayland::kdeGlobalOffer(wayland::KdeGlobal::windowManagement).has_value(); }

// The reference is to a static that the next read overwrites, so a caller that needs the state
// beyond that must copy it.
const std::optional<PlasmaState>& plasmaState()
{
    static std::optional<std::uint64_t> readAt;
    static std::optional<PlasmaState> state;
    // An empty readAt equals no count, so the first call reads. A failed read is remembered as
    // well: the answer stays empty until the action count changes.
    if (readAt == linux_backend::actionCount())
        return state;
    readAt = linux_backend::actionCount();
    state.reset();
    if (!update())
        return state;
    PlasmaState told;
    for (const auto& window : listener.windows)
        if (!window->gone)
            told.windows.push_back(window->told);
    // Copied as KWin last told it, without matching it against the windows kept above.
    told.stacking = listener.stacking;
    for (const Desktop& desktop : listener.desktops)
        told.desktops.push_back(desktop.id);
    state = std::move(told);
    return state;
}

} // namespace platform::kde
