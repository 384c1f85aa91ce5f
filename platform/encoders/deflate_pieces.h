// One zlib stream made of pieces compressed at the same time on several threads.
//
// libdeflate compresses a whole buffer in one call and cannot continue a stream, so each piece is
// compressed as a stream of its own; the pieces are then joined the way a sync flush joins them:
// the last block of every piece but the last loses its final-block mark, and an empty stored block
// brings the next piece to a byte boundary. Each piece starts without the history of the one
// before it, which costs a few hundred bytes over a whole-buffer stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/encoders/byte_buffer.h"

namespace platform::png {

// The whole of `data` as one zlib stream, in encoders::BandsFor() pieces, or nothing when memory
// runs out.
// Throws nothing.
[[nodiscard]] std::optional<encoders::ByteBuffer> CompressWhole(std::span<const uint8_t> data,
                                                                int level);

// `data` as one zlib stream of `pieces` pieces (1 makes exactly libdeflate's whole-buffer
// stream), or nothing when memory runs out. Throws nothing.
[[nodiscard]] std::optional<encoders::ByteBuffer> CompressInPieces(std::span<const uint8_t> data,
                                                                   int level, size_t pieces);

// Writes rows [first, end) of `rowBytes` each to `out`. Must not throw.
using RowSource = std::function<void(size_t first, size_t end, uint8_t* out)>;

// `rows` rows as one zlib stream in pieces of about `pieceBytes`, each piece's rows made by
// `source` on the thread that compresses it just before it does: only the pieces in hand are
// held, not the whole. Up to encoders::BandsFor() threads. Nothing when memory runs out.
// Throws nothing.
[[nodiscard]] std::optional<encoders::ByteBuffer> CompressRowsInPieces(size_t rows, size_t rowBytes,
                                                                       const RowSource& source,
                                                                       int level, size_t pieceBytes);

// The same with CompressPictureRows() for each piece (`pixelBytes`: the distance to the byte on
// the left), for the rows of a large picture: on flat colour several times as fast as libdeflate
// at any level, for about the size of its level 7. `rowCosts`, when given, gets each row's
// rough cost as CompressPictureRows() measures it. Throws nothing.
[[nodiscard]] std::optional<encoders::ByteBuffer> CompressPictureRowsInPieces(size_t rows, size_t rowBytes,
                                                                              size_t pixelBytes,
                                                                              const RowSource& source,
                                                                              size_t pieceBytes,
                                                                              std::span<uint32_t> rowCosts = {});

}  // namespace platform::png
