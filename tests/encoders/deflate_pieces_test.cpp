// A zlib stream compressed in pieces on several threads reads back, through zlib, as exactly the
// bytes it was made of, whatever the pieces end with (compressed or stored blocks, a piece of one
// byte), and costs little more than one stream of the whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/encoders/deflate_blocks.h"
#include "platform/encoders/deflate_pieces.h"
#include "platform/encoders/parallel_bands.h"
#include "tests/encoders/deflate_test_support.h"

namespace {

using platform::png::CompressInPieces;

using deflate_test::Inflate;
using deflate_test::Noise;

// Rows of a chart: flat ground with short runs of colour, some rows repeated.
std::vector<uint8_t> ChartRows(size_t bytes) {
    std::vector<uint8_t> data(bytes, 0xFF);
    std::mt19937 random(7);
    for (size_t at = 0; at + 64 < bytes; at += 64 + random() % 3000) {
        const uint8_t colour = static_cast<uint8_t>(random());
        for (size_t i = 0; i < 1 + random() % 60; ++i) data[at + i] = colour;
    }
    return data;
}

// A stretch of each, so that some pieces end in a stored block and others in a compressed one.
std::vector<uint8_t> Mixed(size_t bytes) {
    std::vector<uint8_t> data = ChartRows(bytes);
    const std::vector<uint8_t> noise = Noise(bytes / 3);
    std::copy(noise.begin(), noise.end(), data.begin() + static_cast<ptrdiff_t>(bytes / 3));
    return data;
}

struct PiecesCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    size_t pieces;
};

void PrintTo(const PiecesCase& c, std::ostream* out) { *out << c.name; }

class DeflatePieces : public testing::TestWithParam<PiecesCase> {};

TEST_P(DeflatePieces, ReadsBackExactlyAtEveryLevel) {
    const PiecesCase& c = GetParam();
    const std::vector<uint8_t> data = c.make();
    for (int level : {1, 6, 12}) {
        SCOPED_TRACE(level);
        const auto compressed = CompressInPieces(data, level, c.pieces);
        ASSERT_TRUE(compressed.has_value());
        const auto back = Inflate(compressed->Bytes(), data.size());
        ASSERT_TRUE(back.has_value()) << "zlib rejects the stream";
        EXPECT_TRUE(*back == data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Data, DeflatePieces,
    testing::Values(
        PiecesCase{"OneStreamOfTheWhole", [] { return ChartRows(300000); }, 1},
        PiecesCase{"ChartRowsInTwo", [] { return ChartRows(700001); }, 2},
        PiecesCase{"ChartRowsInEight", [] { return ChartRows(2000003); }, 8},
        PiecesCase{"NoiseInThree", [] { return Noise(200000); }, 3},
        PiecesCase{"MixedInFive", [] { return Mixed(1000000); }, 5},
        PiecesCase{"OneBytePieces", [] { return ChartRows(3); }, 3},
        PiecesCase{"MorePiecesThanBytes", [] { return ChartRows(2); }, 8},
        PiecesCase{"Nothing", [] { return std::vector<uint8_t>(); }, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows made piece by piece, on several threads, by either compressor, read back as the rows in
// order.
TEST(DeflateRowPieces, ReadBackExactlyAsTheRowsInOrder) {
    struct Case {
        size_t rows, rowBytes, pieceBytes;
    };
    for (const Case c : {Case{3000, 1201, 64 * 1024},  // many pieces, the last one short
                         Case{8000, 1201, 256 * 1024},  // enough for two threads
                         Case{7, 5, 1},                 // a row a piece
                         Case{10, 100, 1 << 20},        // one piece
                         Case{0, 100, 1 << 20}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.rowBytes);
        const std::vector<uint8_t> data = ChartRows(c.rows * c.rowBytes);
        const auto source = [&](size_t first, size_t end, uint8_t* out) {
            std::copy(data.begin() + static_cast<ptrdiff_t>(first * c.rowBytes),
                      data.begin() + static_cast<ptrdiff_t>(end * c.rowBytes), out);
        };
        for (bool picture : {false, true}) {
            SCOPED_TRACE(picture ? "picture rows' deflate" : "libdeflate");
            const auto compressed =
                picture ? platform::png::CompressPictureRowsInPieces(c.rows, c.rowBytes, 3, source, c.pieceBytes)
                        : platform::png::CompressRowsInPieces(c.rows, c.rowBytes, source, 6, c.pieceBytes);
            ASSERT_TRUE(compressed.has_value());
            const auto back = Inflate(compressed->Bytes(), data.size());
            ASSERT_TRUE(back.has_value()) << "zlib rejects the stream";
            EXPECT_TRUE(*back == data);
        }
    }
}

TEST(DeflatePiecesSize, EachPieceCostsAtMostAFewHundredBytes) {
    const std::vector<uint8_t> data = ChartRows(4000000);
    const auto whole = CompressInPieces(data, 6, 1);
    const auto pieces = CompressInPieces(data, 6, 8);
    ASSERT_TRUE(whole && pieces);
    EXPECT_LE(pieces->size, whole->size + 8 * 400);
}

TEST(DeflatePiecesCount, OnePieceForSmallDataAndNoMoreThanTheLimitForLarge) {
    using platform::encoders::BandsFor;
    EXPECT_EQ(BandsFor(0), 1u);
    EXPECT_EQ(BandsFor(platform::encoders::kMinBandBytes * 2 - 1), 1u);
    EXPECT_GE(BandsFor(size_t{1} << 30), 1u);
    EXPECT_LE(BandsFor(size_t{1} << 30), platform::encoders::kMaxBands);
}

// A stream cut short, or of a block type that does not exist, has no final block to be found.
TEST(DeflateBlocks, AMalformedStreamHasNoFinalBlock) {
    const std::vector<uint8_t> data = ChartRows(100000);
    const auto compressed = CompressInPieces(data, 6, 1);
    ASSERT_TRUE(compressed.has_value());
    // Without the zlib header and the checksum: the raw stream, read whole first.
    const std::span<const uint8_t> raw = compressed->Bytes().subspan(2, compressed->size - 6);
    const auto whole = platform::png::FindFinalBlock(raw);
    ASSERT_TRUE(whole.has_value());
    EXPECT_GT(whole->endBit, raw.size() * 8 - 8);
    EXPECT_LE(whole->endBit, raw.size() * 8);

    EXPECT_FALSE(platform::png::FindFinalBlock(raw.first(raw.size() / 2)).has_value());
    EXPECT_FALSE(platform::png::FindFinalBlock({}).has_value());
    const std::vector<uint8_t> reservedType{0x07, 0x00};  // final, block type 3
    EXPECT_FALSE(platform::png::FindFinalBlock(reservedType).has_value());
}

}  // namespace
