// The picture-row compressor's stream reads back, through zlib, as exactly the bytes it was made
// of: runs, rows repeating the one above, text-like repeats, bytes that do not compress (stored
// blocks), codes skewed enough to need the 15-bit limit, and rows wider than the window.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/encoders/row_deflate.h"
#include "tests/encoders/deflate_test_support.h"

namespace {

using platform::png::CompressPictureRows;

using deflate_test::Inflate;
using deflate_test::Noise;

// RGB rows of a chart: white ground, a dotted grid line every 40 rows, curves crossing it as
// short coloured runs, a few rows repeated; each row starts with its filter byte.
std::vector<uint8_t> ChartRows(size_t width, size_t rows) {
    const size_t rowBytes = 1 + 3 * width;
    std::vector<uint8_t> data(rowBytes * rows, 0xFF);
    std::mt19937 random(5);
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* row = data.data() + rowBytes * y;
        row[0] = 0;
        if (y % 40 == 0) {
            for (size_t x = 0; x < width; x += 4) row[1 + 3 * x] = row[2 + 3 * x] = 0xC0;
        }
        for (int curve = 0; curve < 3; ++curve) {
            const size_t x = (y * (curve + 2) + random() % 3) % width;
            for (size_t k = x; k < std::min(width, x + 1 + random() % 5); ++k) {
                row[1 + 3 * k] = static_cast<uint8_t>(40 * curve);
                row[3 + 3 * k] = static_cast<uint8_t>(random());
            }
        }
    }
    return data;
}

// Byte k about twice as rare as byte k - 1: Huffman's own codes would grow past 15 bits.
std::vector<uint8_t> Skewed(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    std::mt19937 random(3);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(std::min(std::countr_zero(random() | 1u << 30), 30));
    return data;
}

// Short strings repeated at distances no row or pixel explains, as text in a picture.
std::vector<uint8_t> Words(size_t bytes) {
    static const char* const kWords[] = {"flow ", "head ", "pump ", "m3/h ", "efficiency ", "0.25 "};
    std::vector<uint8_t> data;
    std::mt19937 random(9);
    while (data.size() < bytes) {
        const std::string word = kWords[random() % 6];
        data.insert(data.end(), word.begin(), word.end());
    }
    data.resize(bytes);
    return data;
}

struct RowsCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    size_t rowBytes;
    size_t pixelBytes;
};

void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.name; }

class RowDeflate : public testing::TestWithParam<RowsCase> {};

TEST_P(RowDeflate, ReadsBackExactly) {
    const RowsCase& c = GetParam();
    const std::vector<uint8_t> data = c.make();
    const auto compressed = CompressPictureRows(data, c.rowBytes, c.pixelBytes);
    ASSERT_TRUE(compressed.has_value());
    const auto back = Inflate(compressed->Bytes(), data.size());
    ASSERT_TRUE(back.has_value()) << "zlib rejects the stream";
    EXPECT_TRUE(*back == data);
    // Stored where nothing shrinks: a few bytes for every block, the header and the checksum.
    EXPECT_LE(compressed->size, data.size() + data.size() / 4096 + 16);
}

INSTANTIATE_TEST_SUITE_P(
    Data, RowDeflate,
    testing::Values(
        RowsCase{"Nothing", [] { return std::vector<uint8_t>(); }, 2401, 3},
        RowsCase{"OneByte", [] { return std::vector<uint8_t>{0}; }, 2401, 3},
        RowsCase{"ChartRows", [] { return ChartRows(800, 560); }, 2401, 3},
        RowsCase{"RowsWiderThanTheWindow", [] { return ChartRows(12000, 12); }, 36001, 3},
        RowsCase{"PaletteIndexRows", [] { return ChartRows(100, 300); }, 301, 1},
        RowsCase{"Noise", [] { return Noise(300000); }, 2401, 3},
        RowsCase{"SkewedBytes", [] { return Skewed(1 << 20); }, 1001, 1},
        RowsCase{"Words", [] { return Words(200003); }, 997, 3},
        // Runs that end one byte past and one byte short of the longest match.
        RowsCase{"RunsAroundTheLongestMatch",
                 [] {
                     std::vector<uint8_t> data;
                     for (size_t run : {259, 257, 258, 516, 3, 2, 1}) {
                         data.insert(data.end(), run, static_cast<uint8_t>(run));
                     }
                     return data;
                 },
                 100000, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A broken match finder would still read back; a picture of white rows must shrink to almost
// nothing, and a chart well below libpng's typical eighth.
TEST(RowDeflateSize, RunsAndRepeatedRowsCostAlmostNothing) {
    const std::vector<uint8_t> white(2401 * 560, 0xFF);
    const auto flat = CompressPictureRows(white, 2401, 3);
    ASSERT_TRUE(flat.has_value());
    EXPECT_LT(flat->size, white.size() / 200);

    const std::vector<uint8_t> chart = ChartRows(800, 560);
    const auto compressed = CompressPictureRows(chart, 2401, 3);
    ASSERT_TRUE(compressed.has_value());
    EXPECT_LT(compressed->size, chart.size() / 16);
}

}  // namespace
