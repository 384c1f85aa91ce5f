#include "platform/encoders/png_reference.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>

#include "platform/encoders/parallel_bands.h"
#include "platform/encoders/png_rows.h"

namespace platform::png {

namespace {

constexpr int kReferenceLevel = 6;
constexpr int kReferenceStrategy = Z_FILTERED;
constexpr size_t kPieceBytes = 256 * 1024;

constexpr size_t kWindowBytes = 32 * 1024;
// Wide pictures' bands hold at least this many rows, so that a band meets rows above its rows:
// with three-row bands a 4000 x 3000 chart sampled a tenth closer to the reference than it was.
constexpr int kMinBandRows = 8;
// One band for every this much of rows, within these bounds: a sample of about a sixteenth of a
// chart of a megabyte or more, less of larger ones, and never only one stretch of it.
constexpr uint64_t kRowBytesPerBand = 512 * 1024;
constexpr size_t kMinBands = 2;
constexpr size_t kMaxBands = 8;

}  // namespace

namespace {

// Calls add(row) with each row of the band as the reference filters it; stops at a false.
template <typename AddRow>
bool ForEachFilteredRow(const ImageView& image, RowBand band, const AddRow& add) {
    const size_t rowBytes = RgbRowBytes(image.width);
    AdaptiveRowFilter filter(image.width);
    std::vector<uint8_t> filtered(rowBytes);
    std::array<std::vector<uint8_t>, 2> rgb;
    for (auto& row : rgb) row.resize(rowBytes);
    const uint8_t* above = nullptr;
    if (band.first > 0) {
        uint8_t* row = rgb[static_cast<size_t>(band.first - 1) & 1].data();
        UnfilteredRgbRows(image, band.first - 1, band.first, row);
        above = row + 1;
    }
    for (int y = band.first; y < band.end; ++y) {
        uint8_t* row = rgb[static_cast<size_t>(y) & 1].data();
        UnfilteredRgbRows(image, y, y + 1, row);
        filter.Filter(row + 1, above, filtered.data());
        if (!add(std::span<const uint8_t>(filtered))) return false;
        above = row + 1;
    }
    return true;
}

// Counts the bytes of the reference's streams of bands, one after another: one zlib state and
// one output buffer for all of them.
class BandMeter {
public:
    BandMeter() : m_ready(deflateInit2(&m_stream, kReferenceLevel, Z_DEFLATED, MAX_WBITS, 8, kReferenceStrategy) == Z_OK) {}
    ~BandMeter() {
        if (m_ready) deflateEnd(&m_stream);
    }
    BandMeter(const BandMeter&) = delete;
    BandMeter& operator=(const BandMeter&) = delete;

    // Nothing when zlib fails. Throws std::bad_alloc.
    std::optional<uint64_t> Measure(const ImageView& image, RowBand band) {
        if (!m_ready || deflateReset(&m_stream) != Z_OK) return std::nullopt;
        const bool fed = ForEachFilteredRow(image, band, [&](std::span<const uint8_t> row) {
            // zlib's input pointer is not const, though it only reads through it.
            m_stream.next_in = const_cast<Bytef*>(row.data());
            m_stream.avail_in = static_cast<uInt>(row.size());
            return Run(Z_NO_FLUSH);
        });
        if (!fed || !Run(Z_FINISH)) return std::nullopt;
        return m_stream.total_out;
    }

private:
    bool Run(int flush) {
        for (;;) {
            m_stream.next_out = m_out.data();
            m_stream.avail_out = static_cast<uInt>(m_out.size());
            const int status = deflate(&m_stream, flush);
            if (status == Z_STREAM_ERROR) return false;
            if (status == Z_STREAM_END) return true;
            if (m_stream.avail_out != 0 && flush == Z_NO_FLUSH) return true;
        }
    }

    z_stream m_stream{};
    bool m_ready;
    std::array<uint8_t, 16 * 1024> m_out{};
};

}  // namespace

bool ReferenceRows(const ImageView& image, RowBand band, CompressedSink sink) {
    ZlibStream stream(kReferenceLevel, kReferenceStrategy, kPieceBytes, std::move(sink));
    return ForEachFilteredRow(image, band, [&](std::span<const uint8_t> row) { return stream.Add(row); }) &&
           stream.Finish();
}

std::vector<RowBand> SampleBands(int width, int height, std::span<const uint32_t> rowCosts) {
    const size_t rowBytes = RgbRowBytes(width);
    const int bandRows = std::min(
        height, std::max(kMinBandRows, static_cast<int>((kWindowBytes + rowBytes - 1) / rowBytes)));
    const uint64_t rgbBytes = rowBytes * static_cast<uint64_t>(height);
    const size_t count = std::clamp<size_t>(rgbBytes / kRowBytesPerBand, kMinBands, kMaxBands);

    // The rows at which the cost reaches the middle of each band's share of it.
    std::vector<int> centres;
    uint64_t total = 0;
    if (rowCosts.size() == static_cast<size_t>(height)) {
        for (uint32_t cost : rowCosts) total += cost;
    }
    if (total == 0) {
        for (size_t k = 0; k < count; ++k) {
            centres.push_back(static_cast<int>(static_cast<uint64_t>(height) * (2 * k + 1) / (2 * count)));
        }
    } else {
        // Half the weight spread evenly, so that bands fall outside the densest rows too: on a
        // chart of antialiased curves, bands only there put the two encodings a tenth closer
        // than they are.
        const uint64_t floor = total / static_cast<uint64_t>(height);
        total += floor * static_cast<uint64_t>(height);
        uint64_t sum = 0;
        int y = 0;
        for (size_t k = 0; k < count; ++k) {
            const uint64_t target = total * (2 * k + 1) / (2 * count);
            while (y + 1 < height && sum + rowCosts[y] + floor <= target) sum += rowCosts[y++] + floor;
            centres.push_back(y);
        }
    }
    // Bands that would overlap the one before move past it, or are left out where no room is left.
    std::vector<RowBand> bands;
    int taken = 0;
    for (int centre : centres) {
        const int first = std::max(taken, std::clamp(centre - bandRows / 2, 0, height - bandRows));
        if (first + bandRows > height) break;
        bands.push_back(RowBand{first, first + bandRows});
        taken = first + bandRows;
    }
    return bands;
}

std::optional<std::vector<uint64_t>> ReferenceBytes(const ImageView& image, std::span<const RowBand> bands) {
    try {
        const uint64_t rgbBytes = RgbRowBytes(image.width) * static_cast<uint64_t>(image.height);
        const size_t threads = std::min(bands.size(), encoders::BandsFor(rgbBytes));
        std::vector<uint64_t> bytes(bands.size(), 0);
        std::atomic<bool> failed = false;
        std::atomic<size_t> next = 0;
        encoders::ForEachBand(threads, [&](size_t) {
            try {
                BandMeter meter;
                for (size_t k = next++; k < bands.size() && !failed; k = next++) {
                    const std::optional<uint64_t> measured = meter.Measure(image, bands[k]);
                    if (!measured) failed = true;
                    bytes[k] = measured.value_or(0);
                }
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        });
        if (failed) return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace platform::png
