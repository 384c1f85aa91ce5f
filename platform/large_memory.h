// Memory for pictures and for the rows their encoders build. Buffers of a quarter megabyte and
// more are mapped on their own, those of megabytes in huge pages where the system offers them:
// filling tens of megabytes one 4 KiB page fault at a time costs several times as much as the
// filling itself. Released mappings are kept for the next buffers of about their size, so that
// a stream of charts of one size faults its pages in once, not once a chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

struct LargeMemoryRelease {
    size_t mappedBytes = 0;  // 0: from the heap
    void operator()(uint8_t* bytes) const noexcept;
};

using LargeMemory = std::unique_ptr<uint8_t[], LargeMemoryRelease>;

enum class Clearing {
    kZeroed,
    // Zeroed, its pages faulted in at once on several threads: for a buffer of megabytes that is
    // about to be written whole, where one thread taking each page's fault in turn waits longest.
    kZeroedInParallel,
    kUncleared,
};

// `bytes` of memory, zeroed when asked, or null when there is none. Throws nothing.
[[nodiscard]] LargeMemory AllocateLargeMemory(size_t bytes, Clearing clearing);

// Unmaps the mappings kept for reuse. Throws nothing.
void ReleaseKeptLargeMemory() noexcept;

}  // namespace platform
