#pragma once
// What the X11 way's guardian (guardian.h) lets go of on the X server once the helper is gone:
// keys pressed through XTEST, spare keycodes bound to characters and a locked group. An ending
// signal has it let go before the helper ends.

#include <cstdint>

namespace platform::x11 {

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

} // namespace platform::x11
