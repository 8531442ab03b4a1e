#pragma once
// Knowing when the client that receives the keys has handled them.

namespace platform::linux_backend {

enum class CatchUp {
    answered,   // the client handled every event sent to it before the question
    noAnswer,   // it takes part in the protocol but did not answer within the limit
    cannotTell, // no focused client, or one that does not answer _NET_WM_PING
};

// Asks the client window that holds the keyboard focus with _NET_WM_PING and waits at most
// limitMs for its answer. A client answers in turn with the events queued before the question,
// so an answer means that it has read every key and keymap change sent before.
CatchUp waitForFocusedClient(int limitMs);

} // namespace platform::linux_backend
