#include "platform/linux/wayland/compositor.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/linux/acting.h"
#include "platform/linux/wayland/client_library.h"
#include "platform/streams.h"
#include "virtual-keyboard-client.h"
#include "wayland-core-client.h"

namespace platform::wayland {
namespace {

constexpr std::uint32_t SEAT_VERSION = 5;

struct Compositor {
    const ClientLibrary* library = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    std::uint32_t seatCapabilities = 0;
    bool seatKeyboard = false;
    std::optional<GlobalOffer> toplevelList;
    // KWin's own globals (org_kde_*), bound by kde/ when a command needs one.
    bool kwin = false;
    std::optional<GlobalOffer> kdeGlobals[3];
    bool broken = false;
    // The seat's keymap, read once on first need.
    bool keymapAsked = false;
    std::optional<std::string> keymap;
    // The answers asked for by askAnswer, and whether the last of them has come.
    std::uintptr_t answersAsked = 0;
    bool answered = true;
};

Compositor compositor;

void onGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    // The first seat is the user's; a compositor with several seats gives the first one the
    // keyboard the user types on.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !compositor.seat) {
        std::uint32_t bound = version < SEAT_VERSION ? version : SEAT_VERSION;
        compositor.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, bound));
    } else if (std::strcmp(interface, "zwlr_foreign_toplevel_manager_v1") == 0) {
        compositor.toplevelList = GlobalOffer{registry, name, version};
    } else if (std::strncmp(interface, "org_kde_", 8) == 0) {
        // KWin offers some of its globals to every client, which tells KWin apart; the
        // restricted ones only to programs its desktop entries trust.
        compositor.kwin = true;
        constexpr const char* KDE_GLOBAL_NAMES[] = {"org_kde_kwin_fake_input", "org_kde_plasma_window_management",
                                                    "org_kde_plasma_virtual_desktop_management"};
        for (std::size_t i = 0; i < std::size(KDE_GLOBAL_NAMES); ++i)
            if (std::strcmp(interface, KDE_GLOBAL_NAMES[i]) == 0)
                compositor.kdeGlobals[i] = GlobalOffer{registry, name, version};
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        compositor.keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER = {onGlobal, onGlobalRemove};

void onCapabilities(void*, wl_seat*, std::uint32_t capabilities)
{
    compositor.seatCapabilities = capabilities;
    compositor.seatKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
}
void onSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener SEAT_LISTENER = {onCapabilities, onSeatName};

void onCallbackDone(void* data, wl_callback* callback, std::uint32_t)
{
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener CALLBACK_LISTENER = {onCallbackDone};

// Answers come in order: the last one asked for answers for everything before it.
void onAnswer(void* data, wl_callback* callback, std::uint32_t)
{
    if (reinterpret_cast<std::uintptr_t>(data) == compositor.answersAsked)
        compositor.answered = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener ANSWER_LISTENER = {onAnswer};

void markBroken()
{
    compositor.broken = true;
}

// Reads and dispatches events until the flag is set; false on a broken connection or when the
// deadline passes first.
bool dispatchUntil(const bool& done, std::uint64_t deadlineUs)
{
    const ClientLibrary& library = *compositor.library;
    wl_display* display = compositor.display;
    while (!done) {
        if (library.displayDispatchPending(display) < 0)
            return false;
        if (done)
            break;
        while (library.displayPrepareRead(display) != 0)
            if (library.displayDispatchPending(display) < 0)
                return false;
        if (library.displayFlush(display) < 0 && errno != EAGAIN) {
            library.displayCancelRead(display);
            return false;
        }
        std::uint64_t now = monotonicMicroseconds();
        if (now >= deadlineUs) {
            library.displayCancelRead(display);
            return false;
        }
        const int timeoutMs = deadlineUs == UINT64_MAX ? -1 : static_cast<int>((deadlineUs - now) / 1000 + 1);
        pollfd descriptor{library.displayGetFd(display), POLLIN, 0};
        int ready = ::poll(&descriptor, 1, timeoutMs);
        if (ready <= 0) {
            library.displayCancelRead(display);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return false;
            continue;
        }
        if (library.displayReadEvents(display) < 0)
            return false;
    }
    return true;
}

} // namespace

bool roundTrip()
{
    if (!compositor.display || compositor.broken)
        return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(compositor.display);
    wl_callback_add_listener(callback, &CALLBACK_LISTENER, &done);
    std::uint64_t deadline = monotonicMicroseconds() + std::uint64_t(linux_backend::SERVER_WAIT_LIMIT_MS) * 1000;
    if (!dispatchUntil(done, deadline)) {
        markBroken();
        return false;
    }
    return true;
}

bool askAnswer()
{
    if (!compositor.display || compositor.broken)
        return false;
    wl_callback* callback = wl_display_sync(compositor.display);
    wl_callback_add_listener(callback, &ANSWER_LISTENER, reinterpret_cast<void*>(++compositor.answersAsked));
    compositor.answered = false;
    return flush();
}

bool awaitAnswer()
{
    if (!compositor.display || compositor.broken)
        return false;
    if (compositor.answered)
        return true;
    std::uint64_t deadline = monotonicMicroseconds() + std::uint64_t(linux_backend::SERVER_WAIT_LIMIT_MS) * 1000;
    if (!dispatchUntil(compositor.answered, deadline)) {
        markBroken();
        return false;
    }
    return true;
}

bool flush()
{
    if (!compositor.display || compositor.broken)
        return false;
    // A full socket is written out while the compositor reads it, within the wait limit.
    std::uint64_t deadline = monotonicMicroseconds() + std::uint64_t(linux_backend::SERVER_WAIT_LIMIT_MS) * 1000;
    while (compositor.library->displayFlush(compositor.display) < 0) {
        if (errno != EAGAIN || monotonicMicroseconds() >= deadline) {
            markBroken();
            return false;
        }
        pollfd descriptor{compositor.library->displayGetFd(compositor.display), POLLOUT, 0};
        ::poll(&descriptor, 1, 50);
    }
    return true;
}

bool compositorBroken() { return compositor.broken || !compositor.display; }

void dispatchUntilGone()
{
    if (compositorBroken())
        return;
    // Nothing sets the flag: only a broken connection ends the wait, and no deadline does.
    const bool never = false;
    dispatchUntil(never, UINT64_MAX);
    markBroken();
}

bool connectCompositor(int fd)
{
    compositor.library = loadClientLibrary();
    if (!compositor.library) {
        ::close(fd);
        return false;
    }
    compositor.display = compositor.library->displayConnectToFd(fd);
    if (!compositor.display) {
        ::close(fd);
        return false;
    }
    compositor.registry = wl_display_get_registry(compositor.display);
    wl_registry_add_listener(compositor.registry, &REGISTRY_LISTENER, nullptr);
    // The globals, then the seat's capabilities, which come in answer to the bind.
    if (!roundTrip())
        return false;
    if (compositor.seat) {
        wl_seat_add_listener(compositor.seat, &SEAT_LISTENER, nullptr);
        if (!roundTrip())
            return false;
    }
    return true;
}

wl_display* compositorDisplay() { return compositor.display; }

int compositorFd() { return compositor.display ? compositor.library->displayGetFd(compositor.display) : -1; }

bool offersVirtualKeyboard() { return compositor.keyboardManager && compositor.seat; }

zwp_virtual_keyboard_manager_v1* virtualKeyboardManager() { return compositor.keyboardManager; }

wl_seat* seat() { return compositor.seat; }

std::optional<GlobalOffer> toplevelListOffer() { return compositor.toplevelList; }

bool isKWin() { return compositor.kwin; }

std::optional<GlobalOffer> kdeGlobalOffer(KdeGlobal global) { return compositor.kdeGlobals[static_cast<int>(global)]; }

bool seatHasKeyboard() { return compositor.seatCapabilities & WL_SEAT_CAPABILITY_KEYBOARD; }

bool awaitSeatKeyboard()
{
    if (!compositor.seat || compositor.broken)
        return false;
    std::uint64_t deadline = monotonicMicroseconds() + std::uint64_t(linux_backend::SERVER_WAIT_LIMIT_MS) * 1000;
    return dispatchUntil(compositor.seatKeyboard, deadline);
}

namespace {

struct KeymapWait {
    bool done = false;
    std::optional<std::string> text;
};

void onKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size)
{
    auto* wait = static_cast<KeymapWait*>(data);
    wait->done = true;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            const char* bytes = static_cast<const char*>(mapped);
            // The text ends in a NUL within the size.
            wait->text = std::string(bytes, ::strnlen(bytes, size));
            ::munmap(mapped, size);
        }
    }
    ::close(fd);
}
void onEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener KEYBOARD_LISTENER = {onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeatInfo};

} // namespace

std::optional<std::string> seatKeymap()
{
    if (compositor.keymapAsked)
        return compositor.keymap;
    compositor.keymapAsked = true;
    if (!compositor.seat || !(compositor.seatCapabilities & WL_SEAT_CAPABILITY_KEYBOARD) || compositor.broken)
        return std::nullopt;
    KeymapWait wait;
    wl_keyboard* keyboard = wl_seat_get_keyboard(compositor.seat);
    wl_keyboard_add_listener(keyboard, &KEYBOARD_LISTENER, &wait);
    // The keymap is the first event of a new keyboard.
    roundTrip();
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(keyboard)) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(keyboard);
    else
        wl_keyboard_destroy(keyboard);
    compositor.keymap = wait.text;
    return compositor.keymap;
}

} // namespace platform::wayland
