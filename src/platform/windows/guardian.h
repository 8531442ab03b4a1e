#pragma once
// The guardian: a process of the helper's own executable that outlives it and lets go of the
// keys it left down when it was ended without a chance to (TerminateProcess, a crash).

#include <cstdint>
#include <string_view>

namespace platform::windows {

inline constexpr std::string_view GUARDIAN_ARGUMENT = "--korvane-key-guardian";

// Tells the guardian of a key going down or up, starting it before the first key goes down.
// Without a guardian (it could not be started) the run goes on: the console's control handler
// still covers every end but the hardest.
void tellGuardian(bool down, std::uint32_t packedKey);
// The guardian's run: follows the records on standard input, a pipe from the helper, and when
// the pipe breaks (the helper is gone, however it ended) lets go of what is still down. Status
// 1 when standard input is not that pipe.
int runGuardian();

} // namespace platform::windows
