// The rows a PNG encoder compresses: the picture's palette when it has few colours, and the
// filtered forms of its truecolour rows. Each row starts with its filter type byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/encoders/byte_buffer.h"
#include "platform/image_view.h"

namespace platform::png {

using encoders::ByteBuffer;

inline constexpr size_t kMaxPaletteColours = 256;

struct PictureSurvey {
    // Colours in the order they are first met, when there are at most 256; empty otherwise.
    std::vector<uint32_t> palette;
    // With a palette: the rows as PNG holds them at `bitDepth` bits an index, filter type 0.
    ByteBuffer indexRows;
    int bitDepth = 8;
    // Rows where more than 1/16 of the pixels differ from their left neighbour by a little in
    // every channel: gradients and photographs are made of such rows; in a chart (flat ground,
    // lines, antialiased edges and text) even the busiest row has under half as many.
    int smoothRows = 0;
};

// One pass over the picture; indexing gives up at the 257th colour. Throws std::bad_alloc.
[[nodiscard]] PictureSurvey SurveyPicture(const ImageView& image);

// Bytes of one palette row at `bitDepth` bits an index, with its filter type byte.
[[nodiscard]] inline size_t IndexRowBytes(int width, int bitDepth) {
    return 1 + (static_cast<size_t>(width) * static_cast<size_t>(bitDepth) + 7) / 8;
}

// Bytes of one filtered truecolour row: the filter type byte and three bytes a pixel.
[[nodiscard]] inline size_t RgbRowBytes(int width) { return 1 + static_cast<size_t>(width) * 3; }

// Every row as RGB with filter type 0 (none), which suits flat colour and repeated runs best.
// Throws std::bad_alloc.
[[nodiscard]] ByteBuffer UnfilteredRgbRows(const ImageView& image);
// Rows [first, end) so, to `out` (RgbRowBytes() a row).
void UnfilteredRgbRows(const ImageView& image, int first, int end, uint8_t* out);

// libpng's default row filter choice: of the five filters, the one whose output bytes, read as
// signed, have the smallest sum of magnitudes (the first one on a tie). `rgb` is the row's
// 3 × width bytes, `above` the row above (null for the first row); `out` gets RgbRowBytes().
class AdaptiveRowFilter {
public:
    explicit AdaptiveRowFilter(int width);
    void Filter(const uint8_t* rgb, const uint8_t* above, uint8_t* out);

private:
    size_t m_bytes;
    std::vector<uint8_t> m_zeros;  // the row above the first
};

}  // namespace platform::png
