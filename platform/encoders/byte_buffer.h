// A buffer for the encoders' large intermediate data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::encoders {

// Bytes that are all written before they are read, so they are not cleared first: for buffers of
// megabytes, clearing costs as much as filling.
struct ByteBuffer {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;

    // Throws std::bad_alloc.
    static ByteBuffer Uncleared(size_t size) {
        return ByteBuffer{std::make_unique_for_overwrite<uint8_t[]>(size), size};
    }
    std::span<const uint8_t> Bytes() const { return {data.get(), size}; }
};

}  // namespace platform::encoders
