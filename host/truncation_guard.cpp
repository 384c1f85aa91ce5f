#include "host/truncation_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "plugin/signal_chain.h"

namespace tulvar_host {
namespace {

// Read inside the signal handler, so it must never need an allocation: initial-exec TLS.
__attribute__((tls_model("initial-exec"))) thread_local TruncationGuard* t_guard = nullptr;

struct sigaction g_previous;
std::once_flag g_installed;

}  // namespace

struct TruncationHandler {
    static void OnBusError(int signal, siginfo_t* info, void* context) {
        const char* address = static_cast<const char*>(info->si_addr);
        for (TruncationGuard* guard = t_guard; guard != nullptr && info->si_code > 0; guard = guard->m_outer) {
            if (address < guard->m_begin || address >= guard->m_end) continue;
            const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            char* from = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(address) / page * page);
            // mmap is a plain system call: safe here, though POSIX does not list it.
            const std::size_t rest = static_cast<std::size_t>(guard->m_end - from);
            if (::mmap(from, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
            guard->m_truncated.store(true, std::memory_order_relaxed);
            return;
        }
        // A fault that is not ours goes to whoever handled SIGBUS before.
        tulvar_signals::PassToPrevious(&g_previous, signal, info, context);
    }

    static void Install() {
        struct sigaction ours = {};
        ours.sa_sigaction = OnBusError;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        sigaction(SIGBUS, &ours, &g_previous);
    }
};

TruncationGuard::TruncationGuard(const char* data, std::size_t size)
    : m_begin(data), m_end(data + size), m_outer(t_guard) {
    std::call_once(g_installed, TruncationHandler::Install);
    t_guard = this;
}

TruncationGuard::~TruncationGuard() { t_guard = m_outer; }

}  // namespace tulvar_host
