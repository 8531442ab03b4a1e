/*
 * Points a group of signals at one handler and lets that handler finish the process through the
 * signal's own default action. Dispositions belong to the whole process, so both functions act on
 * every thread.
 */
#include "platform/posix/signal_handlers.h"

#include <csignal>
#include <pthread.h>

namespace platform::posix {

void installEndingSignalHandler(void (*handler)(int), std::span<const int> endingSignals,
                                std::span<const int> faultSignals, bool restart)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = restart ? SA_RESTART : 0;
    sigemptyset(&action.sa_mask);
    // Every other ending signal waits while one is being handled.
    for (int signal : endingSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : endingSignals) {
        struct sigaction current {};
        // A signal that the process was started with ignored stays ignored.
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
    // An existing handler is left in place. SIG_DFL in sa_handler means the default action only
    // without SA_SIGINFO, since that flag selects sa_sigaction instead.
    for (int signal : faultSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO))
            ::sigaction(signal, &action, nullptr);
    }
}

void endBySignal(int signal)
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    // A signal is normally blocked while its own handler runs, so without this the raise would
    // stay pending until the handler returned.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
}

} // namespace platform::posix
