// Memory for pictures and for the rows their encoders build. Buffers of megabytes are mapped on
// their own and in huge pages where the system offers them: filling tens of megabytes one 4 KiB
// page fault at a time costs several times as much as the filling itself.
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

enum class Clearing { kZeroed, kUncleared };

// `bytes` of memory, zeroed when asked (mapped memory always is), or null when there is none.
[[nodiscard]] LargeMemory AllocateLargeMemory(size_t bytes, Clearing clearing);

}  // namespace platform
