// A buffer for the encoders' large intermediate data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

#include "platform/large_memory.h"

namespace platform::encoders {

// Bytes that are all written before they are read, so they are not cleared first: for buffers of
// megabytes, clearing costs as much as filling.
struct ByteBuffer {
    LargeMemory data;
    size_t size = 0;

    // Throws std::bad_alloc.
    static ByteBuffer Uncleared(size_t size) {
        LargeMemory memory = AllocateLargeMemory(size, Clearing::kUncleared);
        if (!memory) throw std::bad_alloc();
        return ByteBuffer{std::move(memory), size};
    }
    std::span<const uint8_t> Bytes() const { return {data.get(), size}; }
};

}  // namespace platform::encoders
