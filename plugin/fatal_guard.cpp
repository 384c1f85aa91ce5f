#include "plugin/fatal_guard.h"

#ifndef TULVAR_NO_FATAL_GUARD

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "plugin/signal_chain.h"

namespace BNB_PLUGIN {
namespace {

struct GuardFrame {
    sigjmp_buf jump;
    GuardFrame* outer;
    uintptr_t stackLow;  // lowest usable address of the thread's stack, 0 when unknown
};

// Read inside the signal handler, so it must never need an allocation: initial-exec TLS.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame* t_frame = nullptr;

// Faults this far below the lowest usable stack address count as a stack overflow: a large
// frame can step over the guard page, and the kernel keeps a gap of this size below the stack.
constexpr uintptr_t kOverflowReach = uintptr_t{1} << 20;
constexpr uintptr_t kOverflowSlack = uintptr_t{64} << 10;

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE};
struct sigaction g_previous[std::size(kGuardedSignals)];

const struct sigaction* PreviousAction(int signal) {
    for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) {
        if (kGuardedSignals[i] == signal) return &g_previous[i];
    }
    return nullptr;
}

FatalFault Classify(int signal, const siginfo_t* info, const GuardFrame& frame) {
    switch (signal) {
        case SIGFPE:
            return info->si_code == FPE_INTDIV ? FatalFault::IntDivideByZero : FatalFault::None;
        case SIGBUS:
            return FatalFault::AccessViolation;
        case SIGSEGV: {
            const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
            const uintptr_t low = frame.stackLow;
            if (low > kOverflowReach && address >= low - kOverflowReach && address < low + kOverflowSlack) {
                return FatalFault::StackOverflow;
            }
            return FatalFault::AccessViolation;
        }
    }
    return FatalFault::None;
}

void OnFatalSignal(int signal, siginfo_t* info, void* ucontext) {
    GuardFrame* frame = t_frame;
    // si_code > 0: raised by the kernel for this thread's own instruction.
    if (frame && info->si_code > 0) {
        const FatalFault fault = Classify(signal, info, *frame);
        if (fault != FatalFault::None) siglongjmp(frame->jump, static_cast<int>(fault));
    }
    tulvar_signals::PassToPrevious(PreviousAction(signal), signal, info, ucontext);
}

std::atomic<bool> g_handlersInstalled{false};

void InstallHandlers() {
    struct sigaction ours = {};
    ours.sa_sigaction = OnFatalSignal;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) {
        sigaction(kGuardedSignals[i], &ours, &g_previous[i]);
    }
    g_handlersInstalled = true;
}

// When the module unloads, the host gets its handlers back, so that no signal lands in code that
// is gone. A handler someone installed over ours stays: it may chain to ours, which cannot help.
struct HandlerRestorer {
    ~HandlerRestorer() {
        if (!g_handlersInstalled) return;
        for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) {
            struct sigaction current = {};
            if (sigaction(kGuardedSignals[i], nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnFatalSignal) {
                sigaction(kGuardedSignals[i], &g_previous[i], nullptr);
            }
        }
    }
} g_handlerRestorer;

// What a thread needs before its first guarded call: its stack bounds and an alternate signal
// stack, which it keeps until it ends.
class ThreadArming {
public:
    ThreadArming() {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* address = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
                m_stackLow = reinterpret_cast<uintptr_t>(address);
            }
            pthread_attr_destroy(&attributes);
        }
        stack_t current = {};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // keep the host's
        const long wanted = sysconf(_SC_SIGSTKSZ);
        m_altSize = std::max<std::size_t>(std::size_t{64} << 10, wanted > 0 ? static_cast<std::size_t>(wanted) : 0);
        void* memory = mmap(nullptr, m_altSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        stack_t ours = {};
        ours.ss_sp = memory;
        ours.ss_size = m_altSize;
        if (sigaltstack(&ours, nullptr) != 0) {
            munmap(memory, m_altSize);
            return;
        }
        m_altStack = memory;
    }

    ~ThreadArming() {
        if (!m_altStack) return;
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(m_altStack, m_altSize);
    }

    ThreadArming(const ThreadArming&) = delete;
    ThreadArming& operator=(const ThreadArming&) = delete;

    uintptr_t stackLow() const { return m_stackLow; }

private:
    uintptr_t m_stackLow = 0;
    void* m_altStack = nullptr;
    std::size_t m_altSize = 0;
};

std::once_flag g_installed;

}  // namespace

FatalFault RunGuarded(void (*body)(void*), void* context) {
    std::call_once(g_installed, InstallHandlers);
    thread_local ThreadArming arming;

    GuardFrame frame;
    frame.outer = t_frame;
    frame.stackLow = arming.stackLow();
    if (const int fault = sigsetjmp(frame.jump, 1)) {
        t_frame = frame.outer;
        return static_cast<FatalFault>(fault);
    }
    t_frame = &frame;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    body(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_frame = frame.outer;
    return FatalFault::None;
}

}  // namespace BNB_PLUGIN

#else  // TULVAR_NO_FATAL_GUARD

namespace BNB_PLUGIN {

FatalFault RunGuarded(void (*body)(void*), void* context) {
    body(context);
    return FatalFault::None;
}

}  // namespace BNB_PLUGIN

#endif
