#pragma once
// libwayland-client, loaded with dlopen only by a run that talks to a compositor, so that an
// X11 run loads no Wayland library. The generated protocol code calls the wl_proxy functions
// by name; this unit defines them and forwards to the library.

struct wl_display;

namespace platform::wayland {

// The loaded library's display calls; null members until loadClientLibrary succeeded.
struct ClientLibrary {
    wl_display* (*displayConnectToFd)(int fd) = nullptr;
    int (*displayGetFd)(wl_display* display) = nullptr;
    int (*displayFlush)(wl_display* display) = nullptr;
    int (*displayDispatchPending)(wl_display* display) = nullptr;
    int (*displayPrepareRead)(wl_display* display) = nullptr;
    int (*displayReadEvents)(wl_display* display) = nullptr;
    void (*displayCancelRead)(wl_display* display) = nullptr;
    int (*displayGetError)(wl_display* display) = nullptr;
};

// Loads libwayland-client once; null when it cannot be loaded or lacks a function.
const ClientLibrary* loadClientLibrary();

} // namespace platform::wayland
