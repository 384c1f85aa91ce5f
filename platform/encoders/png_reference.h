// libpng's default encoding of a picture's rows (adaptive row filters, zlib level 6 with the
// filtered strategy), which no PNG of ours may be larger than: whole, to write it, and for bands
// of rows, to estimate from a sample whether a faster encoding is safely smaller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/encoders/zlib_streams.h"
#include "platform/image_view.h"

namespace platform::png {

struct RowBand {
    int first;
    int end;
};

// Rows [band.first, band.end) filtered as in the whole picture (the first against the row above
// it) and compressed as one zlib stream of their own, whose pieces go to `sink`.
// Throws std::bad_alloc.
[[nodiscard]] bool ReferenceRows(const ImageView& image, RowBand band, CompressedSink sink);

// A few bands of rows, each at least a deflate window of bytes (a band's stream then meets most
// of the matches it would meet within the picture), more of them for larger pictures: spread
// over the picture by `rowCosts` (what another encoding spent on each row; empty or all zero:
// evenly), so that they lie where the bytes of a file go. Throws std::bad_alloc.
[[nodiscard]] std::vector<RowBand> SampleBands(int width, int height, std::span<const uint32_t> rowCosts);

// The reference's bytes of each band, each band a stream of its own: on several threads when the
// picture is large. Nothing when memory runs out. Throws nothing.
[[nodiscard]] std::optional<std::vector<uint64_t>> ReferenceBytes(const ImageView& image,
                                                                  std::span<const RowBand> bands);

}  // namespace platform::png
