#include "platform/linux/x11/guardian.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include "platform/linux/x11/xcb_xkb.h"

#include "platform/linux/guardian.h"
#include "platform/posix/signal_handlers.h"

namespace platform::x11 {
namespace {

// The kinds of what the guardian holds; each name is one byte, a keycode or a group.
constexpr char KEY_DOWN = 'D';
constexpr char SPARE_BOUND = 'B';
constexpr char GROUP_LOCKED = 'G';

// Signals whose default action ends the process; a helper ended by one lets go first.
constexpr std::array ENDING_SIGNALS = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGABRT,
                                       SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR};
// Faults: handled only when nobody (a sanitizer, a debugger's runtime) handles them already.
constexpr std::array FAULT_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

struct Held {
    std::array<bool, 256> keys{};
    std::array<bool, 256> spares{};
    bool groupLocked = false;
    std::uint8_t groupToRestore = 0;
};

bool roundTrip(xcb_connection_t* connection)
{
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(reply);
    return reply != nullptr;
}

// In the guardian: releases the keys, puts the group back and empties the spare keycodes, on a
// connection of its own.
void letGo(const std::vector<linux_backend::Guarded>& things)
{
    Held held;
    for (const linux_backend::Guarded& thing : things) {
        if (thing.name.size() != 1)
            continue;
        const auto value = static_cast<std::uint8_t>(thing.name[0]);
        if (thing.kind == KEY_DOWN)
            held.keys[value] = true;
        else if (thing.kind == SPARE_BOUND)
            held.spares[value] = true;
        else if (thing.kind == GROUP_LOCKED) {
            held.groupLocked = true;
            held.groupToRestore = value;
        }
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (xtest && xtest->present)
        for (std::size_t keycode = 0; keycode < 256; ++keycode)
            if (held.keys[keycode])
                xcb_test_fake_input(connection, XCB_KEY_RELEASE, static_cast<std::uint8_t>(keycode), XCB_CURRENT_TIME,
                                    XCB_NONE, 0, 0, 0);
    if (held.groupLocked) {
        xcb_xkb_use_extension_reply_t* xkb = xcb_xkb_use_extension_reply(
            connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
        if (xkb && xkb->supported)
            xcb_xkb_latch_lock_state(connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, held.groupToRestore, 0, 0, 0);
        std::free(xkb);
    }
    bool anySpare = false;
    for (bool bound : held.spares)
        anySpare = anySpare || bound;
    if (anySpare) {
        roundTrip(connection);
        ::usleep(CLIENT_CATCH_UP_US);
        const xcb_keysym_t empty[2] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
        for (std::size_t keycode = 0; keycode < 256; ++keycode)
            if (held.spares[keycode])
                xcb_change_keyboard_mapping(connection, 1, static_cast<xcb_keycode_t>(keycode), 2, empty);
    }
    roundTrip(connection);
    xcb_disconnect(connection);
}

linux_backend::Guardian guardian{letGo};
volatile sig_atomic_t channelForSignals = -1;
// The group the first lock left, which the guardian locks again; nothing while none is locked.
std::optional<std::uint8_t> lockedFrom;

// Has the guardian let go of everything, waits for its answer (bounded), then ends the process
// by the same signal. Only async-signal-safe calls.
void letGoAndEnd(int signal)
{
    int savedErrno = errno;
    int channel = channelForSignals;
    channelForSignals = -1;
    linux_backend::letGoNowFromSignal(channel);
    posix::endBySignal(signal);
    errno = savedErrno;
}

// Starts the guardian at the first thing it must hold; from then on an ending signal has it
// let go before the helper ends.
bool started()
{
    if (guardian.channel >= 0)
        return true;
    if (!linux_backend::startGuardian(guardian))
        return false;
    channelForSignals = guardian.channel;
    posix::installEndingSignalHandler(letGoAndEnd, ENDING_SIGNALS, FAULT_SIGNALS, false);
    return true;
}

linux_backend::Guarded thing(char kind, std::uint8_t value) { return {kind, std::string(1, static_cast<char>(value))}; }

void hold(char kind, std::uint8_t value)
{
    if (started())
        linux_backend::guardHold(guardian, thing(kind, value));
}

} // namespace

void startGuardianEarly() { started(); }

void guardKeyDown(std::uint8_t keycode) { hold(KEY_DOWN, keycode); }
void guardKeyUp(std::uint8_t keycode) { linux_backend::guardFree(guardian, thing(KEY_DOWN, keycode)); }
void guardSpareBound(std::uint8_t keycode) { hold(SPARE_BOUND, keycode); }
void guardSpareKept(std::uint8_t keycode) { linux_backend::guardFree(guardian, thing(SPARE_BOUND, keycode)); }

void guardGroupLocked(std::uint8_t groupToRestore)
{
    // The first lock knows the group to go back to; a later one locks from a locked group.
    if (lockedFrom)
        return;
    lockedFrom = groupToRestore;
    hold(GROUP_LOCKED, groupToRestore);
}

void guardGroupRestored()
{
    if (lockedFrom)
        linux_backend::guardFree(guardian, thing(GROUP_LOCKED, *lockedFrom));
    lockedFrom.reset();
}

} // namespace platform::x11
