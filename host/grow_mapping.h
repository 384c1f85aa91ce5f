// Growing an anonymous mapping, moving it where it cannot grow in place.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>

namespace tulvar_host {

// MAP_FAILED when there is no memory; the old mapping is then left as it was.
inline void* GrowMapping(void* old, std::size_t oldBytes, std::size_t usedBytes, std::size_t newBytes) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not follow mremap: pages it moves keep the history of whatever was
    // mapped at their new address before, and report races with it. Copy instead.
    void* grown = ::mmap(nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) return grown;
    std::memcpy(grown, old, usedBytes);
    ::munmap(old, oldBytes);
    return grown;
#else
    (void)usedBytes;
    return ::mremap(old, oldBytes, newBytes, MREMAP_MAYMOVE);
#endif
}

}  // namespace tulvar_host
