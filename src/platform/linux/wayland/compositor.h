#pragma once
// The one connection to the Wayland compositor, its globals and the seat's keymap.

#include <cstdint>
#include <optional>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;

namespace platform::wayland {

// Takes over a socket connected to the compositor and reads its globals; false when the
// library cannot be loaded or the compositor does not answer in time (the socket is closed).
bool connectCompositor(int fd);
// The connection, or null.
wl_display* compositorDisplay();
// The connection's socket, or -1.
int compositorFd();
// True when the compositor offers the virtual keyboard and a seat to put it on.
bool offersVirtualKeyboard();
zwp_virtual_keyboard_manager_v1* virtualKeyboardManager();
wl_seat* seat();
// The registry name and version of the toplevel list (zwlr_foreign_toplevel_manager_v1), bound
// only by who asks for windows; nothing when the compositor offers none.
struct GlobalOffer {
    wl_registry* registry = nullptr;
    std::uint32_t name = 0;
    std::uint32_t version = 0;
};
std::optional<GlobalOffer> toplevelListOffer();
// True when the compositor is KWin (it offers globals of KDE's own).
bool isKWin();
// KWin's globals that kde/ binds; offered only to programs that KWin trusts.
enum class KdeGlobal { fakeInput, windowManagement, virtualDesktops };
std::optional<GlobalOffer> kdeGlobalOffer(KdeGlobal global);
// True when the seat had a keyboard before this run made its own.
bool seatHasKeyboard();
// Reads the compositor's events until the seat has a keyboard (a keyboard that another client
// of the compositor made, such as mutter's remote-desktop session); false when none comes
// within the wait limit.
bool awaitSeatKeyboard();

// The keymap that the seat's keyboard gives clients, as xkb text; nothing when the seat has no
// keyboard (a headless compositor) or the compositor did not send it in time.
std::optional<std::string> seatKeymap();

// Sends every queued request and waits until the compositor has handled them all and every
// event it sent back has been dispatched. False when the connection is broken or the
// compositor did not answer within the wait limit; the connection is then given up.
bool roundTrip();
// The same in two halves: asks for the compositor's answer after the requests queued so far
// and sends them now, so that it can handle them while the run does something else (a pause);
// awaitAnswer waits until the last answer asked for has come. False once the connection is
// broken or the answer did not come within the wait limit.
bool askAnswer();
bool awaitAnswer();
// Sends every queued request without waiting; false once the connection is broken.
bool flush();
// True once the connection failed or a wait on it passed the limit.
bool compositorBroken();
// Reads and dispatches the compositor's events until the connection breaks; never returns
// while the compositor is there.
void dispatchUntilGone();

} // namespace platform::wayland
