#pragma once
// A small process that outlives this one just long enough to let go of what it holds on the X
// server: keys pressed through XTEST, spare keycodes bound to characters and a locked group.
// It learns of each change through a pipe and acts when this process's end of it closes
// without a clean finish, so that even a killed helper (SIGKILL included) leaves nothing
// behind. It only ever lets go: it never presses a key or binds a keycode.

#include <cstdint>

namespace platform::linux_backend {

// Clients read a key's symbols when they handle it, so a spare keycode keeps its binding until
// they have had this long to handle the keys typed with it, where they cannot be asked.
inline constexpr std::uint32_t CLIENT_CATCH_UP_US = 100000;

// Starts the guardian ahead of the first record. Forking costs in proportion to the memory the
// process has written, so a caller about to build large tables starts it before them.
void startGuardianEarly();

// Each records a change of state before (press, bind, lock) or after (release, unbind,
// unlock) it reaches the server. The first record starts the guardian.
void guardKeyDown(std::uint8_t keycode);
void guardKeyUp(std::uint8_t keycode);
// A spare keycode that this process gave symbols; the guardian empties it again.
void guardSpareBound(std::uint8_t keycode);
// A spare keycode that stays bound once this process has ended (it is recorded for the runs to
// come): the guardian leaves it as it is.
void guardSpareKept(std::uint8_t keycode);
// A group that this process locked; the guardian locks the group given back.
void guardGroupLocked(std::uint8_t groupToRestore);
void guardGroupRestored();

} // namespace platform::linux_backend
