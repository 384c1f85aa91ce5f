#include "platform/encoders/png_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/encoders/parallel_bands.h"
#include "platform/encoders/pixel_rows.h"

namespace platform::png {

namespace {

static_assert(std::endian::native == std::endian::little, "rows are stored a word at a time");

// A step of at most this much in every channel (and some change) counts as a small step.
constexpr int kSmallStep = 16;
constexpr uint64_t kSmoothRowShare = 16;

bool IsSmallStep(uint32_t left, uint32_t pixel) {
    for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((left >> shift) & 0xFF);
        if (d > kSmallStep || d < -kSmallStep) return false;
    }
    return true;
}

// Colour to palette index, for at most 256 colours plus the one that ends the palette.
class PaletteIndex {
public:
    PaletteIndex() { m_keys.fill(kEmpty); }

    // The colour's index, entering it when new; kPaletteFull once there are more than 256.
    int IndexOf(uint32_t colour, std::vector<uint32_t>& palette) {
        size_t slot = (colour * 0x9E3779B1u) >> (32 - kSlotBits);
        while (m_keys[slot] != kEmpty) {
            if (m_keys[slot] == colour) return m_values[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        if (palette.size() == kMaxPaletteColours) return kPaletteFull;
        m_keys[slot] = colour;
        m_values[slot] = static_cast<uint8_t>(palette.size());
        palette.push_back(colour);
        return m_values[slot];
    }

    static constexpr int kPaletteFull = -1;

private:
    static constexpr int kSlotBits = 10;  // a quarter full at most, so probes stay short
    static constexpr size_t kSlots = size_t{1} << kSlotBits;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // never an RGB colour
    std::array<uint32_t, kSlots> m_keys;
    std::array<uint8_t, kSlots> m_values{};
};

int BitDepthFor(size_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

// Packs rows of one index a byte into `bitDepth` bits, in place: a packed row never reaches past
// the start of the unpacked row it comes from.
void PackIndexRows(ByteBuffer& rows, int width, int height, int bitDepth) {
    if (bitDepth == 8) return;
    const size_t unpacked = IndexRowBytes(width, 8);
    const size_t packed = IndexRowBytes(width, bitDepth);
    const int perByte = 8 / bitDepth;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rows.data.get() + unpacked * y + 1;
        uint8_t* out = rows.data.get() + packed * y;
        *out++ = 0;
        for (int x = 0; x < width; x += perByte) {
            uint8_t byte = 0;
            for (int k = 0; k < perByte; ++k) {
                const uint8_t index = x + k < width ? in[x + k] : 0;
                byte = static_cast<uint8_t>(byte | index << (8 - bitDepth * (k + 1)));
            }
            *out++ = byte;
        }
    }
    rows.size = packed * static_cast<size_t>(height);
}

// The end of the run of `colour` that starts at `x`, found two pixels at a time.
int RunEnd(const uint32_t* row, int x, int width, uint32_t colour) {
    const uint64_t pair = colour | uint64_t{colour} << 32;
    int end = x + 1;
    for (; end + 2 <= width; end += 2) {
        uint64_t two;
        std::memcpy(&two, row + end, 8);
        if (((two ^ pair) & 0x00FFFFFF00FFFFFFull) != 0) break;
    }
    while (end < width && encoders::Rgb(row[end]) == colour) ++end;
    return end;
}

// IsSmallStep() for a changed colour, as 1 or 0 without a branch, so that a row's steps are
// counted several pixels at a time.
uint32_t SmallChange(uint32_t left, uint32_t pixel) {
    uint32_t small = ((left ^ pixel) & 0xFFFFFFu) != 0;
    for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((left >> shift) & 0xFF);
        small &= static_cast<uint32_t>(d + kSmallStep) <= 2 * kSmallStep;
    }
    return small;
}

#if defined(__x86_64__)
// SmallChange() of four pixels against the four before them, as -1 (small change) or 0 a lane.
inline __m128i SmallChanges(__m128i left, __m128i pixels) {
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i distance = _mm_or_si128(_mm_subs_epu8(pixels, left), _mm_subs_epu8(left, pixels));
    const __m128i near = _mm_cmpeq_epi8(_mm_subs_epu8(distance, _mm_set1_epi8(kSmallStep)), _mm_setzero_si128());
    // All three colour bytes near; the unused top byte counts as near.
    const __m128i allNear = _mm_cmpeq_epi32(_mm_or_si128(near, _mm_set1_epi32(static_cast<int>(0xFF000000u))),
                                            _mm_set1_epi32(-1));
    const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(left, pixels), rgb), _mm_setzero_si128());
    return _mm_andnot_si128(same, allNear);
}
#endif

// Small steps along a row from `x` on, `left` being the colour before it.
uint64_t CountSmallSteps(const uint32_t* row, int x, int width, uint32_t left) {
    if (x >= width) return 0;
    uint32_t steps = SmallChange(left, row[x]);
    int i = x + 1;
#if defined(__x86_64__)
    // Four pixels at a time; each lane's count goes down by one for a small step.
    __m128i lanes = _mm_setzero_si128();
    for (; i + 4 <= width; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - 1));
        lanes = _mm_add_epi32(lanes, SmallChanges(before, pixels));
    }
    alignas(16) std::array<int32_t, 4> counts{};
    _mm_store_si128(reinterpret_cast<__m128i*>(counts.data()), lanes);
    for (int32_t count : counts) steps += static_cast<uint32_t>(-count);
#endif
    for (; i < width; ++i) steps += SmallChange(row[i - 1], row[i]);
    return steps;
}

bool IsSmoothRow(uint64_t smallSteps, int width) {
    return smallSteps > static_cast<uint64_t>(width) / kSmoothRowShare;
}

// The sum libpng minimises: each filtered byte as a signed value, by magnitude. Each filter has
// loops of its own, free of branches, so that the compiler makes them many bytes at a time.
inline uint32_t Magnitude(uint8_t filtered) {
    const int v = static_cast<int8_t>(filtered);
    return static_cast<uint32_t>(v < 0 ? -v : v);
}

constexpr size_t kPixelBytes = 3;

// The predictor that is closest to a + b - c, a on a tie, then b. |p - a| is |b - c| and
// |p - b| is |a - c|.
inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// What filter `type` predicts a byte to be from the byte on its left (a), above (b) and above
// on the left (c).
template <int type>
inline uint8_t Predicted(uint8_t a, uint8_t b, uint8_t c) {
    if constexpr (type == 1) return a;
    if constexpr (type == 2) return b;
    if constexpr (type == 3) return static_cast<uint8_t>((a + b) >> 1);
    if constexpr (type == 4) return Paeth(a, b, c);
    return 0;
}

// Calls use(i, filtered byte) for bytes [begin, end) of a row. The first pixel, whose left
// neighbours are zero, apart: the loop over the rest then has no test of its position.
template <int type, typename Use>
inline void ForEachFiltered(const uint8_t* row, const uint8_t* above, size_t begin, size_t end, const Use& use) {
    const size_t head = std::clamp(kPixelBytes, begin, end);
    for (size_t i = begin; i < head; ++i) use(i, static_cast<uint8_t>(row[i] - Predicted<type>(0, above[i], 0)));
    for (size_t i = head; i < end; ++i) {
        use(i, static_cast<uint8_t>(row[i] - Predicted<type>(row[i - kPixelBytes], above[i], above[i - kPixelBytes])));
    }
}

// In stretches whose sum, at most 128 a byte, fits the 32 bits the loop adds in.
template <int type>
uint64_t FilteredSum(const uint8_t* row, const uint8_t* above, size_t bytes) {
    constexpr size_t kStretch = size_t{1} << 24;
    uint64_t sum = 0;
    for (size_t start = 0; start < bytes; start += kStretch) {
        const size_t part = std::min(bytes - start, kStretch);
        uint32_t partSum = 0;
        ForEachFiltered<type>(row, above, start, start + part, [&](size_t, uint8_t f) { partSum += Magnitude(f); });
        sum += partSum;
    }
    return sum;
}

template <int type>
void FilterInto(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
    ForEachFiltered<type>(row, above, 0, bytes, [&](size_t i, uint8_t f) { out[i] = f; });
}

// Pixels [x, width) of a row as R, G, B bytes. Each pixel but the last is stored as four bytes,
// the fourth overwritten by the next pixel; the last stays within its row, which another band
// may be writing beside.
void RgbBytes(const uint32_t* row, int x, int width, uint8_t* out) {
    for (; x + 1 < width; ++x, out += 3) {
        // 0x00RRGGBB becomes the bytes R, G, B (and a fourth) in memory order.
        const uint32_t bytes = __builtin_bswap32(row[x]) >> 8;
        std::memcpy(out, &bytes, 4);
    }
    const uint32_t last = row[width - 1];
    out[0] = encoders::Red(last);
    out[1] = encoders::Green(last);
    out[2] = encoders::Blue(last);
}

#if defined(__x86_64__)
// Four pixels at a time, one byte shuffle each: a third of the time of the word at a time.
__attribute__((target("ssse3"))) void RgbBytesShuffled(const uint32_t* row, int width, uint8_t* out) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    // A store writes 16 bytes for 12, the rest overwritten next: two pixels must follow.
    for (; x + 6 <= width; x += 4, out += 12) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pixels, order));
    }
    RgbBytes(row, x, width, out);
}

bool CanShuffle() {
    // Initialised first: this may run before the constructors that would do it.
    static const bool can = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return can;
}
#endif

void RgbRow(const uint32_t* row, int width, uint8_t* out) {
#if defined(__x86_64__)
    if (CanShuffle()) return RgbBytesShuffled(row, width, out);
#endif
    RgbBytes(row, 0, width, out);
}

}  // namespace

PictureSurvey SurveyPicture(const ImageView& image) {
    PictureSurvey survey;
    const size_t rowBytes = IndexRowBytes(image.width, 8);
    survey.indexRows = ByteBuffer::Uncleared(rowBytes * static_cast<size_t>(image.height));
    PaletteIndex index;
    bool indexing = true;
    int y = 0;
    for (; y < image.height && indexing; ++y) {
        const uint32_t* row = encoders::PixelRow(image, y);
        uint32_t left = encoders::Rgb(row[0]);
        uint64_t steps = 0;
        int x = 0;
        if (indexing) {
            uint8_t* out = survey.indexRows.data.get() + rowBytes * y;
            *out++ = 0;
            int leftIndex = index.IndexOf(left, survey.palette);
            while (x < image.width) {
                const uint32_t colour = encoders::Rgb(row[x]);
                if (colour != left) {
                    if (IsSmallStep(left, colour)) ++steps;
                    left = colour;
                    leftIndex = index.IndexOf(colour, survey.palette);
                }
                if (leftIndex == PaletteIndex::kPaletteFull) break;
                const int end = RunEnd(row, x, image.width, colour);
                std::memset(out + x, leftIndex, static_cast<size_t>(end - x));
                x = end;
            }
            indexing = x == image.width;
        }
        // Past the 257th colour only the steps are counted; the pixel at x is already.
        if (x < image.width) steps += CountSmallSteps(row, x + 1, image.width, left);
        if (IsSmoothRow(steps, image.width)) ++survey.smoothRows;
    }
    // Past the row where indexing gave up only the steps are counted, in bands.
    if (y < image.height) {
        const int rest = image.height - y;
        const size_t bands = encoders::BandsFor(static_cast<size_t>(rest) * image.width * 4);
        std::vector<int> smooth(bands, 0);
        encoders::ForEachBand(bands, [&](size_t band) {
            const int first = y + static_cast<int>(rest * band / bands);
            const int end = y + static_cast<int>(rest * (band + 1) / bands);
            for (int r = first; r < end; ++r) {
                const uint32_t* row = encoders::PixelRow(image, r);
                const uint64_t steps = CountSmallSteps(row, 1, image.width, encoders::Rgb(row[0]));
                if (IsSmoothRow(steps, image.width)) ++smooth[band];
            }
        });
        for (int count : smooth) survey.smoothRows += count;
    }
    if (!indexing) {
        survey.palette.clear();
        survey.indexRows = {};
        return survey;
    }
    survey.bitDepth = BitDepthFor(survey.palette.size());
    PackIndexRows(survey.indexRows, image.width, image.height, survey.bitDepth);
    return survey;
}

void UnfilteredRgbRows(const ImageView& image, int first, int end, uint8_t* out) {
    for (int y = first; y < end; ++y, out += RgbRowBytes(image.width)) {
        out[0] = 0;
        RgbRow(encoders::PixelRow(image, y), image.width, out + 1);
    }
}

ByteBuffer UnfilteredRgbRows(const ImageView& image) {
    const size_t rowBytes = RgbRowBytes(image.width);
    ByteBuffer rows = ByteBuffer::Uncleared(rowBytes * static_cast<size_t>(image.height));
    const size_t bands = encoders::BandsFor(rows.size);
    encoders::ForEachBand(bands, [&](size_t band) {
        const int first = static_cast<int>(image.height * band / bands);
        const int end = static_cast<int>(image.height * (band + 1) / bands);
        UnfilteredRgbRows(image, first, end, rows.data.get() + rowBytes * first);
    });
    return rows;
}

AdaptiveRowFilter::AdaptiveRowFilter(int width)
    : m_bytes(static_cast<size_t>(width) * kPixelBytes), m_zeros(m_bytes, 0) {}

void AdaptiveRowFilter::Filter(const uint8_t* rgb, const uint8_t* above, uint8_t* out) {
    if (above == nullptr) above = m_zeros.data();
    const std::array<uint64_t, 5> sums{FilteredSum<0>(rgb, above, m_bytes), FilteredSum<1>(rgb, above, m_bytes),
                                       FilteredSum<2>(rgb, above, m_bytes), FilteredSum<3>(rgb, above, m_bytes),
                                       FilteredSum<4>(rgb, above, m_bytes)};
    // The first of the smallest, as libpng takes them.
    const int type = static_cast<int>(std::min_element(sums.begin(), sums.end()) - sums.begin());
    out[0] = static_cast<uint8_t>(type);
    switch (type) {
        case 1: FilterInto<1>(rgb, above, m_bytes, out + 1); break;
        case 2: FilterInto<2>(rgb, above, m_bytes, out + 1); break;
        case 3: FilterInto<3>(rgb, above, m_bytes, out + 1); break;
        case 4: FilterInto<4>(rgb, above, m_bytes, out + 1); break;
        default: std::memcpy(out + 1, rgb, m_bytes); break;
    }
}

}  // namespace platform::png
