// The guard that turns the three fatal hardware faults of a function call into a result.
//
// Faults map to signals: SIGSEGV and SIGBUS are access violations, SIGFPE with FPE_INTDIV is an
// integer division by zero, SIGSEGV on the guard region of the thread's stack is a stack
// overflow. The handlers are installed once per process, on the first guarded call, and chain
// to the handlers the host had: a fault on a thread that is not inside a guarded call, a signal
// sent by another process and every other SIGFPE go to the host's handler unchanged. Each
// guarding thread gets an alternate signal stack (unless it already has one), so an overflow
// can still be handled. The handler only jumps back to the thread's innermost guard frame; the
// caller builds and reports whatever it wants from there, outside the handler.
//
// Defining TULVAR_NO_FATAL_GUARD (fuzz builds) leaves the guard out, so the fault stays a crash.
#pragma once

#include <utility>

namespace BNB_PLUGIN {

enum class FatalFault { None, AccessViolation, IntDivideByZero, StackOverflow };

// Runs body(context) on the calling thread. `body` must not let a C++ exception escape. After a
// fault the frames of `body` are abandoned without unwinding: the caller should only report
// and end the process.
FatalFault RunGuarded(void (*body)(void*), void* context);

template <class Body>
FatalFault RunGuarded(Body&& body) {
    using Stored = std::remove_reference_t<Body>;
    return RunGuarded([](void* stored) { (*static_cast<Stored*>(stored))(); },
                      const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace BNB_PLUGIN
