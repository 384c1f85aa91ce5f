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
    const size_t unpacked = 1 + static_cast<size_t>(width);
    const size_t packed = 1 + (static_cast<size_t>(width) * bitDepth + 7) / 8;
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

// Small steps along a row from `x` on, `left` being the colour before it.
uint64_t CountSmallSteps(const uint32_t* row, int x, int width, uint32_t left) {
    if (x >= width) return 0;
    uint32_t steps = SmallChange(left, row[x]);
    for (int i = x + 1; i < width; ++i) steps += SmallChange(row[i - 1], row[i]);
    return steps;
}

bool IsSmoothRow(uint64_t smallSteps, int width) {
    return smallSteps > static_cast<uint64_t>(width) / kSmoothRowShare;
}

// The predictor that is closest to a + b - c, a on a tie, then b. |p - a| is |b - c| and
// |p - b| is |a - c|: in ints, without a branch, so that a row runs many bytes at a time.
inline int Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int bc = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : bc;
}

// The sum libpng minimises: each byte as a signed value, by magnitude.
uint64_t SignedMagnitudes(const uint8_t* bytes, size_t count) {
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

constexpr size_t kPixelBytes = 3;

// One filter type over a row, `predict(a, b, c)` from the byte to the left, the one above and
// the one above that one's left (0 beyond the row's start). The first pixel's bytes go apart, so
// the loop over the rest has no test in it and the compiler runs it many bytes at a time.
template <typename Predict>
void FilterWith(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out, Predict predict) {
    const size_t first = std::min(bytes, kPixelBytes);
    for (size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(row[i] - predict(0, above[i], 0));
    for (size_t i = kPixelBytes; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - predict(row[i - kPixelBytes], above[i], above[i - kPixelBytes]));
}

// `above` is never null here: the first row has a row of zeros above it.
void FilterRow(int type, const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
    switch (type) {
        case 1: FilterWith(row, above, bytes, out, [](int a, int, int) { return a; }); break;
        case 2: FilterWith(row, above, bytes, out, [](int, int b, int) { return b; }); break;
        case 3: FilterWith(row, above, bytes, out, [](int a, int b, int) { return (a + b) >> 1; }); break;
        case 4: FilterWith(row, above, bytes, out, [](int a, int b, int c) { return Paeth(a, b, c); }); break;
        default: std::memcpy(out, row, bytes); break;
    }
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
    const size_t rowBytes = 1 + static_cast<size_t>(image.width);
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
    : m_bytes(static_cast<size_t>(width) * kPixelBytes), m_trial(m_bytes), m_zeros(m_bytes, 0) {}

void AdaptiveRowFilter::Filter(const uint8_t* rgb, const uint8_t* above, uint8_t* out) {
    if (above == nullptr) above = m_zeros.data();
    out[0] = 0;
    std::memcpy(out + 1, rgb, m_bytes);
    uint64_t best = SignedMagnitudes(rgb, m_bytes);
    for (int type = 1; type <= 4; ++type) {
        FilterRow(type, rgb, above, m_bytes, m_trial.data());
        const uint64_t sum = SignedMagnitudes(m_trial.data(), m_bytes);
        if (sum < best) {
            best = sum;
            out[0] = static_cast<uint8_t>(type);
            std::memcpy(out + 1, m_trial.data(), m_bytes);
        }
    }
}

}  // namespace platform::png
