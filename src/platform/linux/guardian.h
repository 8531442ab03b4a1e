#pragma once
// The guardian: a small process that a way forks to let go of what the run holds or bound
// (keys down, spare keycodes, a locked group, shortcuts, compositor bindings) once the helper
// is gone, however it ended, SIGKILL included. The helper tells it each change through a
// channel; it keeps the last thing it was told and acts when the helper's end of the channel
// closes. It only ever lets go. Also here: the records that several runs share, replaced whole,
// and the end of a run, which waits for an update of one that is in flight.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::linux_backend {

// One thing a guardian lets go of: a kind of the way's own and its name (a keycode, a binding).
struct Guarded {
    char kind = 0;
    std::string name;
    bool operator==(const Guarded&) const = default;
};

// Runs in the guardian with what it holds when the helper is gone or asks it to let go at
// once. It may take up to GUARDIAN_WAIT_LIMIT_S: then the guardian ends regardless.
using LetGo = void (*)(const std::vector<Guarded>& held);
inline constexpr unsigned GUARDIAN_WAIT_LIMIT_S = 30;

// One way's guardian, as the helper sees it. Started at the first thing it must hold.
struct Guardian {
    LetGo letGo = nullptr;
    int channel = -1;
    pid_t pid = 0;
    bool failed = false; // it could not be started, or it went away: nothing is guarded
};

// Forks the guardian now (forking costs in proportion to the memory written, so a caller about
// to build large tables starts it before them); true when it runs.
bool startGuardian(Guardian& guardian);
// Tells the guardian that the run holds the thing now, or no longer; the first hold starts
// it. False when nothing guards it (letting go of what it never held needs no guardian).
bool guardHold(Guardian& guardian, const Guarded& thing);
bool guardFree(Guardian& guardian, const Guarded& thing);
// Tells the guardian the whole set of things of the kind that the run holds from now on.
bool guardKind(Guardian& guardian, char kind, std::span<const std::string> names);
// From a signal handler (async-signal-safe): has the guardian let go at once and waits for its
// answer, bounded by the wait limit of the window system.
void letGoNowFromSignal(int channel);

// Replaces the file with the text whole: a new file renamed over the old, so that a reader, or
// a guardian after the helper's end, finds the old text or the new one, never a part.
bool replaceFileWhole(const std::string& path, std::string_view text);
// Starts the thread that waits for the run's end (waitForEnd answers the status to end with),
// then ends the process once no update of a shared record is in flight (bounded).
void watchRunEnd(int (*waitForEnd)());

} // namespace platform::linux_backend
