#pragma once
// How far the compositor's clients have taken the keys that it passed on to them. A compositor
// writes a client's events into the client's socket as fast as it is given keys; a client that
// reads slower (a long line to lay out again per key, a starved process) lets its socket fill,
// and then the compositor drops the client ("error in client communication") and the
// application dies. So the ways whose keys reach clients through the compositor wait here,
// between batches of keys, until the clients that got keys have read them.
//
// The clients are found through the kernel's socket diagnostics (sock_diag): the compositor's
// ends of its clients' connections carry the name of its listening socket, and each names its
// peer, the client's end, with the bytes that wait unread on both. No focus has to be known:
// the clients that receive keys are the ones whose unread bytes grow while keys go out.

#include <cstddef>

namespace platform::linux_backend {

// Starts watching the clients of the compositor that the run is connected to through fd (its
// own connection, which is never waited on): what each has unread now is where it stands
// before the keys. Nothing is watched when fd is not a connected Unix socket.
void beginClientIntake(int fd);

// Waits until every client that got keys since beginClientIntake has few bytes unread in
// either direction and has handled them. Polls the socket queues (nothing tells another
// process's reads); bounded. False when a client read nothing within the limit: typing on would
// overflow its connection. characters: how many whole characters went out since the last wait,
// by which the wait sizes the next batch (charactersPerIntake).
bool awaitClientIntake(std::size_t characters = 0);
// The same for a compositor that hands keys on to the clients after it has answered for them
// (mutter, at its next frame): the keys may not have reached a client yet when the wait looks,
// so a client that got keys counts as done only once it has run since the batch began to go
// out, has read everything and sleeps.
bool awaitLateClientIntake(std::size_t characters);
// How many whole characters (every key that went down is up again) may go out before the
// clients are waited on again. Clients answer the keys they handle: Qt 5 sends the text around
// the cursor four times per character, about 10 KB per character on a 2,500-character line, and
// its connection holds about 200 KB of requests (in the kernel's accounting, which charges each
// write its whole buffer); a 16-character piece's answers nearly filled it while KWin was busy,
// and Qt died when they did. Nothing tells how much a client wrote (its sendmsg calls count in
// no /proc figure), only what waits unread: so a text starts with two characters per wait,
// doubles them while the waits find the connections of the clients that got keys nearly empty
// both ways, shrinks them as soon as bytes pile up there, and is back at two once a client was
// held to its unread bytes alone.
inline constexpr std::size_t FEWEST_CHARACTERS_PER_INTAKE = 2;
std::size_t charactersPerIntake();
// What a run says when awaitClientIntake gave up.
inline constexpr const char* CLIENT_STALLED_LINE =
    "typing stopped: the application in front read none of its keys for 10 s\n";

// Waits until the clients that got keys have read everything and their processes sleep: what
// they read is handled, not queued inside the toolkit (Qt hands a dead key's character on ahead
// of plain keys it has queued). True when that was seen; false when it could not be seen (no
// client known, or the limit passed), and the caller falls back on a pause.
// markClientRuns notes how often the clients have run before the keys that the wait is for go
// out: only a client that has run since can have handled them.
// A compositor that hands keys on to the clients after it has answered for them (mutter, at its
// next frame) calls markKeysTaken once it has answered: then only a client that runs after that
// counts as having handled them. A client that had run since markClientRuns for older work (a
// frame, the keys before) looked idle before mutter had handed it the keys.
void markClientRuns();
void markKeysTaken();
bool awaitClientsIdle();

} // namespace platform::linux_backend
