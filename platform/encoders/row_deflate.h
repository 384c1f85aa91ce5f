// A zlib stream made for the rows of a picture, where most bytes lie in long runs: a row that
// repeats the one above, flat colour that repeats the pixel before. Those two matches are tried
// first and measured a word at a time, so a run costs a few instructions per 258 bytes; a small
// hash of 4-byte strings, four positions deep, finds the rest (text, markers, repeated shapes).
// libdeflate spends a few nanoseconds on every byte of a run at any level, which on a chart is
// most of its time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/encoders/byte_buffer.h"

namespace platform::png {

// `data` as one zlib stream. `rowBytes` and `pixelBytes` are the distances from a byte to the
// byte above it and to the one on its left. Blocks that would not shrink are stored, so the
// stream is never much larger than `data`. Nothing when memory runs out. Throws nothing.
// `rowCosts`, when given, gets added for each row (data.size() / rowBytes of them) what the
// stream spends on it, in rough units: a literal 1, a match 2.
[[nodiscard]] std::optional<encoders::ByteBuffer> CompressPictureRows(std::span<const uint8_t> data,
                                                                      size_t rowBytes,
                                                                      size_t pixelBytes,
                                                                      std::span<uint32_t> rowCosts = {});

}  // namespace platform::png
