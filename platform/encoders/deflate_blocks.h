// Where the blocks of a raw deflate stream lie, read without decoding the data: only the codes
// are walked, so a stream that inflates to megabytes of flat colour is read in microseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform::png {

struct FinalBlock {
    uint64_t startBit;  // its first header bit, the one that marks it final
    uint64_t endBit;    // just past its end code
};

// The block marked final, or nothing when the stream is malformed or has none.
[[nodiscard]] std::optional<FinalBlock> FindFinalBlock(std::span<const uint8_t> deflate);

}  // namespace platform::png
