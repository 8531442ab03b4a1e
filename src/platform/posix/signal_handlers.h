#pragma once
// The handler that lets go of held keys when a signal ends the helper, installed alike by the
// Linux and macOS backends.

#include <span>

namespace platform::posix {

// Installs the handler for every ending signal (each of them blocked while one is handled), and
// for every fault signal that still has its default action; a signal that the process was
// started with ignored stays ignored. restart: an interrupted call goes on after the handler.
void installEndingSignalHandler(void (*handler)(int), std::span<const int> endingSignals,
                                std::span<const int> faultSignals, bool restart);
// Ends the process by the signal it is handling, as if no handler had been installed: the
// parent sees the signal, not an exit status. Safe in a signal handler.
void endBySignal(int signal);

} // namespace platform::posix
