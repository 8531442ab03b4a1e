#pragma once
// Knowing when the client that receives the keys has handled them.

#include <cstdint>
#include <optional>

#include <xcb/xcb.h>

namespace platform::x11 {

enum class CatchUp {
    answered,   // the client handled every event sent to it before the question
    noAnswer,   // it takes part in the protocol but did not answer within the limit (or the server went away)
    cannotTell, // no focused client, or one that does not answer _NET_WM_PING
};

// A question sent and not yet answered.
struct ClientQuestion {
    xcb_window_t window = XCB_NONE;
    std::uint32_t stamp = 0;
    std::uint32_t rootEventMask = 0; // what this connection listened for on the root before
};

// Finds the client window that holds the keyboard focus and keeps it for the questions that
// follow: the lookup takes a few round trips, best made while the server has little else to do
// (before a keymap change, which sets every client asking the server for the new keymap).
void findFocusedClient();
// Asks the client found last without looking again: for a question right after the lookup.
std::optional<ClientQuestion> askFoundClient();
// Asks the client window that holds the keyboard focus with _NET_WM_PING, without waiting:
// work that does not need the answer can be done before it is awaited. Nothing when there is
// no such client or it does not take part in the protocol. The client found last is asked again
// when the focus has not moved (one round trip). A client answers in turn with the events queued
// before the question, so an answer means that it has read every key and keymap change sent
// before.
std::optional<ClientQuestion> askFocusedClient();
// Asks the client that held this input focus window when it was noted (a client that received
// keys earlier), looking it up again only when it is not the client found last.
std::optional<ClientQuestion> askClientOfFocus(xcb_window_t focus);
// Waits at most limitMs (from now) for the answer to the question; the server's wait limit
// does not cut this wait short, as long as the server itself answers.
CatchUp awaitAnswer(const ClientQuestion& question, int limitMs);
// For the client found last when it takes no part in the protocol (xterm): waits at most limitMs
// until its process, named by its _NET_WM_PID and running on this machine, has read everything
// the server wrote to it and sleeps; one that has read everything but does not sleep within
// asleepWaitUs passes too (a client that draws all the time never sleeps). answered when so; noAnswer when bytes were still unread
// at the limit; cannotTell when its process cannot be watched (the caller falls back on a pause).
CatchUp awaitFoundClientIdle(int limitMs, std::uint64_t asleepWaitUs);
// Both: asks and waits at most limitMs for the answer.
CatchUp waitForFocusedClient(int limitMs);

} // namespace platform::x11
