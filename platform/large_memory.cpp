#include "platform/large_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace platform {

namespace {

// From here on a buffer spans whole huge pages (2 MiB on x86-64) and is worth a mapping.
constexpr size_t kMappedFrom = size_t{4} << 20;

}  // namespace

void LargeMemoryRelease::operator()(uint8_t* bytes) const noexcept {
    if (mappedBytes != 0) {
        munmap(bytes, mappedBytes);
    } else {
        std::free(bytes);
    }
}

LargeMemory AllocateLargeMemory(size_t bytes, Clearing clearing) {
    if (bytes < kMappedFrom) {
        void* memory = clearing == Clearing::kZeroed ? std::calloc(bytes == 0 ? 1 : bytes, 1)
                                                     : std::malloc(bytes == 0 ? 1 : bytes);
        return LargeMemory(static_cast<uint8_t*>(memory), LargeMemoryRelease{0});
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return LargeMemory(nullptr, LargeMemoryRelease{0});
    // Only a hint: where the system has no huge pages the memory works the same.
    madvise(memory, bytes, MADV_HUGEPAGE);
    return LargeMemory(static_cast<uint8_t*>(memory), LargeMemoryRelease{bytes});
}

}  // namespace platform
