/*
 * Takes one snapshot of the compositor's toplevel list. listToplevels binds the manager, and two
 * round trips run the callbacks, which fill a Listing on its stack: onToplevel adds an entry for
 * each handle, and the handle's listener writes title, app id and state into it. Afterwards the
 * handles are destroyed, the manager is cut off from the Listing and stopped, and copies of the
 * entries are returned.
 */
#include "platform/linux/wlroots/toplevels.h"

#include <cstring>
#include <memory>

#include "foreign-toplevel-client.h"
#include "platform/linux/wayland/compositor.h"
#include "wayland-core-client.h"

namespace platform::wlroots {
namespace {

// The highest version bound. An offer of 1 is bound as 1 and an offer of 4 as 3, since binding
// above the offer is a protocol error.
constexpr std::uint32_t LIST_VERSION = 3;

struct Listing {
    // Held by pointer because each listener keeps the address of its Toplevel; growing the vector
    // must not move them.
    std::vector<std::unique_ptr<Toplevel>> toplevels;
    std::vector<zwlr_foreign_toplevel_handle_v1*> handles;
};

void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) { static_cast<Toplevel*>(data)->title = title ? title : ""; }
void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) { static_cast<Toplevel*>(data)->appId = appId ? appId : ""; }
void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
{
    auto* toplevel = static_cast<Toplevel*>(data);
    // Each state event carries the full set of states, so one that lacks the activated state
    // clears the flag.
    toplevel->activated = false;
    // The array's size is in bytes: 8 bytes are two states.
    const std::size_t count = states->size / sizeof(std::uint32_t);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t state = 0;
        std::memcpy(&state, static_cast<const char*>(states->data) + i * sizeof state, sizeof state);
        if (state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            toplevel->activated = true;
    }
}

void onDone(void*, zwlr_foreign_toplevel_handle_v1*) {}
void onClosed(void*, zwlr_foreign_toplevel_handle_v1*) {}
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// The order is that of the protocol's events. Events of no interest still need a function, because
// libwayland aborts on an empty slot.
const zwlr_foreign_toplevel_handle_v1_listener HANDLE_LISTENER = {onTitle, onAppId, onOutputEnter, onOutputLeave,
                                                                  onState, onDone, onClosed, onParent};

void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    // A window opened after the listing was taken is not wanted.
    if (!data) {
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        return;
    }
    auto* listing = static_cast<Listing*>(data);
    listing->toplevels.push_back(std::make_unique<Toplevel>());
    listing->handles.push_back(handle);
    // Attached here, before the handle's own events are dispatched; without a listener they would
    // be dropped.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &HANDLE_LISTENER, listing->toplevels.back().get());
}

void onFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}

const zwlr_foreign_toplevel_manager_v1_listener MANAGER_LISTENER = {onToplevel, onFinished};

} // namespace

std::optional<std::vector<Toplevel>> listToplevels()
{
    std::optional<wayland::GlobalOffer> offer = wayland::toplevelListOffer();
    if (!offer || wayland::compositorBroken())
        return std::nullopt;
    const std::uint32_t version = offer->version < LIST_VERSION ? offer->version : LIST_VERSION;
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(offer->registry, offer->name, &zwlr_foreign_toplevel_manager_v1_interface, version));
    Listing listing;
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &MANAGER_LISTENER, &listing);
    // The toplevels come at once after the bind, each with its details; a second round trip
    // lets a compositor that sends the details later finish them.
    bool answered = wayland::roundTrip() && wayland::roundTrip();
    // Nothing more is wanted: the handles go, and the list stops.
    for (zwlr_foreign_toplevel_handle_v1* handle : listing.handles)
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    // The manager outlives this call, but the Listing does not. With null as its data, onToplevel
    // discards a late handle and does not write to a dead stack frame.
    zwlr_foreign_toplevel_manager_v1_set_user_data(manager, nullptr);
    zwlr_foreign_toplevel_manager_v1_stop(manager);
    wayland::flush();
    // Tested only after the cleanup, so that a failed round trip leaves no handle pointing into
    // the Listing.
    if (!answered)
        return std::nullopt;
    std::vector<Toplevel> toplevels;
    for (const std::unique_ptr<Toplevel>& toplevel : listing.toplevels)
        toplevels.push_back(*toplevel);
    return toplevels;
}

} // namespace platform::wlroots
