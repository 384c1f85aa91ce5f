// Reading a mapped file that another process may cut short. Touching a page of the mapping
// beyond the file's new end raises SIGBUS, which would end the process; while a guard lives,
// such a fault on its thread and inside its range maps zero pages over the rest of the range
// instead, so the reading goes on over zeros and the guard tells that the file changed.
#pragma once

#include <atomic>
#include <cstddef>

namespace tulvar_host {

class TruncationGuard {
public:
    // `data` is page-aligned, the start of a read-only mapping of `size` bytes. Guards nest.
    TruncationGuard(const char* data, std::size_t size);
    TruncationGuard(const TruncationGuard&) = delete;
    TruncationGuard& operator=(const TruncationGuard&) = delete;
    ~TruncationGuard();

    // The file ended before the mapping while it was read: what was read from there on is zeros.
    bool truncated() const { return m_truncated.load(std::memory_order_relaxed); }

private:
    friend struct TruncationHandler;
    const char* m_begin;
    const char* m_end;
    TruncationGuard* m_outer;
    std::atomic<bool> m_truncated{false};
};

}  // namespace tulvar_host
