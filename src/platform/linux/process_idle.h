#pragma once
// Whether a process has handled what was sent to it, seen from outside: for a client that
// cannot be asked (an X client without _NET_WM_PING, such as xterm). A single-threaded client
// that has read every byte waiting on its sockets and sleeps has handled its events: its toolkit
// handles what it read before it sleeps again. Its peers must have read what it sent, too: a
// client that waits for a reply (Xlib fetching a changed keymap in the middle of a key) sleeps
// with its own end read empty.

#include <cstdint>
#include <optional>

namespace platform::linux_backend {

enum class ProcessIdle {
    idle,    // read empty both ways and asleep, seen twice in a row (or read empty for asleepWaitUs)
    busy,    // bytes still unread at the limit
    unknown, // its sockets or state cannot be read (another user's process, no socket diagnostics)
};

// The state letter of the process's main thread (R running, S sleeping, T stopped, ...); nothing
// when it cannot be read. Other threads (a renderer, a reader of the socket) do not count.
std::optional<char> processState(int pid);

// Waits at most limitUs for the process to be idle, looking every half millisecond (nothing
// signals another process's reads). Once it has read everything, it is given asleepWaitUs to
// handle it and sleep; past that, having read everything is enough (a client that draws all the
// time never sleeps).
ProcessIdle awaitProcessIdle(int pid, std::uint64_t limitUs, std::uint64_t asleepWaitUs);

} // namespace platform::linux_backend
