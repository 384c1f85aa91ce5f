// Handing a signal on to the disposition that was in place before a handler of ours: the
// plug-in's fault guard and the host's guard of mapped files both chain this way.
#pragma once

#include <signal.h>

namespace tulvar_signals {

// `previous` may be null (nothing recorded): the default action then. Safe in a signal handler.
inline void PassToPrevious(const struct sigaction* previous, int signal, siginfo_t* info, void* context) {
    if (previous && (previous->sa_flags & SA_SIGINFO) && previous->sa_sigaction) {
        previous->sa_sigaction(signal, info, context);
        return;
    }
    if (previous && previous->sa_handler != SIG_DFL && previous->sa_handler != SIG_IGN) {
        previous->sa_handler(signal);
        return;
    }
    // Default action: a fault happens again when the instruction is retried on return, a sent
    // signal is raised again and stays pending until then.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (info->si_code <= 0) raise(signal);
}

}  // namespace tulvar_signals
