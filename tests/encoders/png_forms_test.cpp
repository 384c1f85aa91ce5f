// The PNG encoder's choice of form: a palette of the smallest bit depth for pictures of at most
// 256 colours, truecolour beyond, and never a file larger than libpng's defaults make of the same
// pixels. Files are read back by libpng, and their chunks by a reader written from the format.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/encoders/image_encoder.h"
#include "platform/encoders/png_rows.h"
#include "tests/encoders/encoder_test_support.h"
#include "tests/encoders/image_decoders.h"
#include "tests/encoders/libpng_reference.h"
#include "tests/encoders/random_charts.h"

namespace {

namespace fs = std::filesystem;
using platform::ImageView;
using tulvar_test::LibpngDefaultFile;
using tulvar_test::LibpngDefaultSize;
using tulvar_test::MakePicture;
using tulvar_test::Picture;
using tulvar_test::TempFolder;

// ---- Pictures ----

uint32_t Rgb(int r, int g, int b) {
    const auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

// `colours` distinct colours in vertical stripes of `stripe` pixels, as a bar chart has them.
Picture Stripes(int width, int height, int colours, int stripe) {
    return MakePicture(width, height, [=](int x, int) {
        const int i = (x / stripe) % colours;
        return Rgb(i * 37 % 256, i * 101 % 256, 255 - i);
    });
}

// Pixels of `colours` distinct colours in no order a filter could predict, where a palette wins
// clearly; with 257, the last colour appears once.
Picture ScatteredColours(int colours) {
    uint32_t state = 5;
    return MakePicture(96, 64, [&](int x, int y) {
        state = state * 1664525u + 1013904223u;
        const int i = x == 95 && y == 63 ? colours - 1 : static_cast<int>((state >> 16) % 256);
        return Rgb(i, 255 - i, i < 256 ? (i * 7) % 256 : 1);
    });
}

// A chart-like picture: flat ground, a frame, a dotted grid and two sloping lines with
// antialiased edges, which give it more than 256 colours.
Picture ChartLike(int width, int height) {
    return MakePicture(width, height, [=](int x, int y) {
        if (x < 10 || y < 10 || x >= width - 10 || y >= height - 10) return Rgb(255, 255, 255);
        if (x == 10 || y == height - 11) return Rgb(0, 0, 0);
        for (const double slope : {0.618034, 0.271828}) {
            const double distance = std::abs(y - (height - 20 - slope * (x - 10)));
            if (distance < 2.5) {
                const int cover = static_cast<int>(255 * std::min(1.0, 2.5 - distance));
                return slope > 0.5 ? Rgb(255 - cover, 255 - cover / 2, 255)
                                   : Rgb(255, 255 - cover, 255 - cover);
            }
        }
        return (x % 40 == 0 && y % 2 == 0) ? Rgb(205, 205, 205) : Rgb(255, 255, 255);
    });
}

// Photo-like: smooth colour fields with sensor noise, where unfiltered rows lose.
Picture PhotoLike(int width, int height) {
    uint32_t state = 7;
    return MakePicture(width, height, [&](int x, int y) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 28) - 8;
        return Rgb(128 + static_cast<int>(100 * std::sin(x / 37.0 + y / 53.0)) + noise,
                   128 + static_cast<int>(90 * std::cos(x / 61.0 - y / 29.0)) + noise,
                   128 + static_cast<int>(80 * std::sin((x + y) / 45.0)) - noise);
    });
}

Picture Noise(int width, int height) {
    uint32_t state = 99;
    return MakePicture(width, height, [&](int, int) {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    });
}

Picture Gradient(int width, int height) {
    return MakePicture(width, height, [=](int x, int y) {
        return Rgb(x * 255 / width, y * 255 / height, (x + y) * 255 / (width + height));
    });
}

// A chart with a small smooth patch in it: too few smooth pixels to show in their share of the
// picture, enough to decide the file's size.
Picture ChartWithGradientPatch() {
    Picture p = ChartLike(400, 300);
    for (int y = 100; y < 140; ++y) {
        for (int x = 200; x < 240; ++x) {
            p.storage[static_cast<size_t>(y) * p.rowPixels + x] = Rgb(x - 100, y, 2 * (x + y) - 400);
        }
    }
    return p;
}

// What the row compressor's run and row-above matches miss and libpng's row filters find: a
// dotted grid line on every other row, bars over it and a legend of 300 colour swatches. At
// 2400 x 1500 the rows alone, unfiltered, came to twice libpng's file.
Picture DottedGridBarsAndLegend(int width, int height) {
    return MakePicture(width, height, [=](int x, int y) {
        const int legendTop = height - 140;
        if (y >= legendTop && y < height - 10 && x >= 100 && x < width - 100) {
            const int column = (x - 100) / 20;
            const int line = (y - legendTop) / 26;
            const int i = line * ((width - 200) / 20) + column;
            const bool swatch = (x - 100) % 20 < 12 && (y - legendTop) % 26 < 12 && i < 300;
            return swatch ? Rgb(i * 37 % 256, i * 101 % 256, i * 7 % 256) : Rgb(255, 255, 255);
        }
        if (x < 100 || x >= width - 100 || y < 50 || y >= height - 150) return Rgb(255, 255, 255);
        const int bar = (x - 100) / 90;
        const int barTop = 50 + bar * 397 % std::max(1, height - 300);
        if ((x - 100) % 90 < 50 && y >= barTop) return Rgb(40 + bar * 9 % 200, 90, 200 - bar * 5 % 150);
        return y % 2 == 0 && x % 2 == 0 ? Rgb(192, 192, 192) : Rgb(255, 255, 255);
    });
}

// Hatching of one-pixel lines, dense dashes in two directions and over 256 colours of text-like
// specks: each row repeats the one above shifted by a pixel.
Picture DenseHatching(int width, int height) {
    return MakePicture(width, height, [=](int x, int y) {
        if ((x + y) % 4 == 0) return Rgb(0, 0, 160);
        if ((x - y + 4096) % 6 < 2) return Rgb(200, 60, 60);
        if (x % 97 == 3 && y % 89 == 5) return Rgb(x % 256, y % 256, (x * y) % 256);
        return Rgb(250, 250, 250);
    });
}

// A flat, empty picture with the dotted grid and legend in one stretch of rows only: a sample
// of bands spread over the picture may all miss it.
Picture HardStretchInEmptyPicture(int width, int height) {
    const Picture hard = DottedGridBarsAndLegend(width, 400);
    return MakePicture(width, height, [&](int x, int y) {
        const int from = height / 10;
        return y >= from && y < from + 400 ? hard.Colour(x, y - from) : Rgb(255, 255, 255);
    });
}

// ---- Reading the file ----

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The chunks of a PNG file, or nothing when the signature, a length or a CRC is wrong.
std::optional<std::vector<Chunk>> ChunksOf(const std::vector<uint8_t>& bytes) {
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return std::nullopt;
    std::vector<Chunk> chunks;
    size_t at = 8;
    while (at < bytes.size()) {
        if (bytes.size() - at < 12) return std::nullopt;
        const uint32_t length = Be32(&bytes[at]);
        if (length > bytes.size() - at - 12) return std::nullopt;
        const uint8_t* type = &bytes[at + 4];
        const uLong crc = crc32(0L, type, 4 + length);
        if (crc != Be32(type + 4 + length)) return std::nullopt;
        chunks.push_back(Chunk{std::string(type, type + 4), {type + 4, type + 4 + length}});
        at += 12 + length;
    }
    return chunks;
}

std::optional<std::vector<Chunk>> ReadChunks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ChunksOf({std::istreambuf_iterator<char>(in), {}});
}

// Checks what every PNG of ours must be; returns the IHDR's bit depth and colour type.
std::pair<int, int> ExpectWellFormed(const std::string& path, const Picture& picture) {
    const std::optional<std::vector<Chunk>> chunks = ReadChunks(path);
    EXPECT_TRUE(chunks.has_value()) << "bad signature, length or CRC";
    if (!chunks) return {0, 0};
    std::vector<std::string> types;
    for (const Chunk& chunk : *chunks) {
        if (types.empty() || types.back() != chunk.type) types.push_back(chunk.type);
    }
    const Chunk& header = chunks->front();
    EXPECT_EQ(header.type, "IHDR");
    if (header.type != "IHDR" || header.data.size() != 13) return {0, 0};
    const int bitDepth = header.data[8];
    const int colourType = header.data[9];
    const std::vector<std::string> expected =
        colourType == 3 ? std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}
                        : std::vector<std::string>{"IHDR", "IDAT", "IEND"};
    EXPECT_EQ(types, expected) << "only the chunks the pixels need, data in one run";
    EXPECT_EQ(Be32(header.data.data()), static_cast<uint32_t>(picture.width));
    EXPECT_EQ(Be32(header.data.data() + 4), static_cast<uint32_t>(picture.height));
    EXPECT_EQ(header.data[12], 0) << "not interlaced";
    if (colourType == 3) {
        const Chunk& palette = (*chunks)[1];
        EXPECT_EQ(palette.data.size() % 3, 0u);
        EXPECT_LE(palette.data.size() / 3, size_t{1} << bitDepth);
    }

    const std::optional<tulvar_test::DecodedImage> decoded = tulvar_test::DecodePng(path);
    EXPECT_TRUE(decoded.has_value()) << "libpng cannot read it as opaque colour";
    if (decoded) {
        EXPECT_EQ(decoded->width, picture.width);
        EXPECT_EQ(decoded->height, picture.height);
        int wrong = 0;
        for (int y = 0; y < picture.height && wrong < 5; ++y) {
            for (int x = 0; x < picture.width && wrong < 5; ++x) {
                if (decoded->At(x, y) != picture.Colour(x, y)) {
                    ++wrong;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex
                                  << decoded->At(x, y) << ", drawn " << picture.Colour(x, y);
                }
            }
        }
    }
    return {bitDepth, colourType};
}

// ---- The forms ----

constexpr int kAnyForm = 0;

struct FormCase {
    const char* name;
    std::function<Picture()> make;
    int colourType;  // 3 palette, 2 truecolour, or kAnyForm where the smaller of them wins
    int bitDepth;
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

class PngForm : public testing::TestWithParam<FormCase> {};

TEST_P(PngForm, DecodesExactlyInTheSmallestFormAndNeverLargerThanLibpngsDefaults) {
    const FormCase& c = GetParam();
    const Picture picture = c.make();
    TempFolder folder;
    const std::string path = (folder.Path() / "out.png").string();
    ASSERT_TRUE(platform::EncodePng(picture.View(), path));

    const auto [bitDepth, colourType] = ExpectWellFormed(path, picture);
    if (c.colourType != kAnyForm) {
        EXPECT_EQ(colourType, c.colourType) << picture.DistinctColours() << " colours";
        EXPECT_EQ(bitDepth, c.bitDepth);
    }
    const size_t reference = LibpngDefaultSize(picture);
    ASSERT_GT(reference, 0u);
    EXPECT_LE(fs::file_size(path), reference);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PngForm,
    testing::Values(
        FormCase{"OnePixel", [] { return Stripes(1, 1, 1, 1); }, kAnyForm, 0},
        FormCase{"OneRowOfThreeColours", [] { return Stripes(3, 1, 3, 1); }, kAnyForm, 0},
        // Odd widths: the last byte of a packed row is partly padding.
        FormCase{"TwoColoursOneBit", [] { return Stripes(203, 90, 2, 5); }, 3, 1},
        FormCase{"FourColoursTwoBits", [] { return Stripes(205, 90, 4, 3); }, 3, 2},
        FormCase{"SixteenColoursFourBits", [] { return Stripes(207, 90, 16, 3); }, 3, 4},
        FormCase{"SeventeenColoursEightBits", [] { return Stripes(209, 90, 17, 3); }, 3, 8},
        FormCase{"ExactlyTheLargestPalette", [] { return ScatteredColours(256); }, 3, 8},
        FormCase{"OneColourBeyondThePalette", [] { return ScatteredColours(257); }, 2, 8},
        FormCase{"ChartWithAntialiasedLine", [] { return ChartLike(640, 480); }, 2, 8},
        FormCase{"PhotoLike", [] { return PhotoLike(320, 240); }, 2, 8},
        FormCase{"Noise", [] { return Noise(300, 200); }, 2, 8},
        // Truecolour rows are made four pixels at a time: narrower than that, and a tail of three.
        FormCase{"NarrowNoise", [] { return Noise(5, 90); }, 2, 8},
        FormCase{"PhotoLikeOddWidth", [] { return PhotoLike(203, 150); }, 2, 8},
        FormCase{"Gradient", [] { return Gradient(400, 300); }, 2, 8},
        FormCase{"ChartWithSmallGradientPatch", ChartWithGradientPatch, 2, 8},
        // Large enough to be surveyed, converted and compressed in bands on several threads.
        FormCase{"ChartInBands", [] { return ChartLike(2400, 1200); }, 2, 8},
        FormCase{"PhotoLikeInBands", [] { return PhotoLike(1700, 1700); }, 2, 8},
        // Pictures where unfiltered rows lose to libpng's row filters.
        FormCase{"DottedGridBarsAndLegend", [] { return DottedGridBarsAndLegend(2400, 1500); }, kAnyForm, 0},
        FormCase{"DottedGridBarsAndLegendSmall", [] { return DottedGridBarsAndLegend(800, 560); }, kAnyForm, 0},
        FormCase{"DenseHatching", [] { return DenseHatching(1000, 700); }, kAnyForm, 0},
        FormCase{"HardStretchInEmptyPicture", [] { return HardStretchInEmptyPicture(1200, 3000); }, kAnyForm, 0},
        // Two random charts of a dotted grid over flat bars, palette pictures that a sample of row
        // bands put a fifth below libpng's file, which they were not.
        FormCase{"GridOverBarsNarrow", [] { return tulvar_test::RandomChart(3 * 7919 + 37); }, kAnyForm, 0},
        FormCase{"GridOverBarsSmall", [] { return tulvar_test::RandomChart(2 * 7919 + 15); }, kAnyForm, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Every bundled example ----

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The reference encoding filters each row as libpng's defaults do: the same filter type and the
// same bytes, row by row, read out of libpng's own file.
TEST(PngReferenceRows, FilterEveryRowAsLibpngDoes) {
    const struct {
        const char* name;
        Picture picture;
    } cases[] = {
        {"photo", PhotoLike(61, 9)}, {"gradient", Gradient(17, 6)}, {"noise", Noise(23, 5)},
        {"chart", ChartLike(64, 30)}, {"two pixels wide", PhotoLike(2, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture& picture = c.picture;
        const std::optional<std::vector<Chunk>> chunks = ChunksOf(LibpngDefaultFile(picture));
        ASSERT_TRUE(chunks.has_value());
        std::vector<uint8_t> compressed;
        for (const Chunk& chunk : *chunks)
            if (chunk.type == "IDAT") compressed.insert(compressed.end(), chunk.data.begin(), chunk.data.end());
        const size_t rowBytes = platform::png::RgbRowBytes(picture.width);
        std::vector<uint8_t> theirs(rowBytes * picture.height);
        uLongf size = theirs.size();
        ASSERT_EQ(uncompress(theirs.data(), &size, compressed.data(), compressed.size()), Z_OK);
        ASSERT_EQ(size, theirs.size());

        platform::png::AdaptiveRowFilter filter(picture.width);
        std::vector<uint8_t> rgb(rowBytes - 1), above, ours(rowBytes);
        for (int y = 0; y < picture.height; ++y) {
            picture.RgbRow(y, rgb.data());
            filter.Filter(rgb.data(), above.empty() ? nullptr : above.data(), ours.data());
            EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin() + rowBytes * y))
                << "row " << y << ": filter " << int{ours[0]} << ", libpng " << int{theirs[rowBytes * y]};
            above = rgb;
        }
    }
}

TEST(PngOfExamples, EveryExampleIsNoLargerThanLibpngsDefaultsOfItsPixels) {
    TempFolder folder;
    int rendered = 0;
    for (const auto& entry : fs::directory_iterator(TULVAR_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".json") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path base = folder.Path() / entry.path().stem();
        const std::string command = Quote(TULVAR_PLOT_PATH) + " " + Quote(entry.path().string()) +
                                    " -o " + Quote(base.string()) + " --format png >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string path = base.string() + ".png";
        const std::optional<tulvar_test::DecodedImage> decoded = tulvar_test::DecodePng(path);
        ASSERT_TRUE(decoded.has_value());
        Picture picture = MakePicture(decoded->width, decoded->height,
                                      [&](int x, int y) { return decoded->At(x, y); });
        EXPECT_LE(fs::file_size(path), LibpngDefaultSize(picture));
        ++rendered;
    }
    EXPECT_GT(rendered, 0);
}

// Pictures whose rows are too many bytes to hold whole are streamed, a palette or libpng's form.
struct StreamedCase {
    const char* name;
    int colours;
    int colourType;
};

void PrintTo(const StreamedCase& c, std::ostream* out) { *out << c.name; }

class PngStreamed : public testing::TestWithParam<StreamedCase> {};

TEST_P(PngStreamed, DecodesExactly) {
    const StreamedCase& c = GetParam();
    // 46000 × 1000 × 3 bytes of rows: beyond what is held whole.
    const Picture picture = Stripes(46000, 1000, c.colours, 7);
    TempFolder folder;
    const std::string path = (folder.Path() / "wide.png").string();
    ASSERT_TRUE(platform::EncodePng(picture.View(), path));
    const auto [bitDepth, colourType] = ExpectWellFormed(path, picture);
    EXPECT_EQ(colourType, c.colourType);
}

INSTANTIATE_TEST_SUITE_P(Wide, PngStreamed,
                         testing::Values(StreamedCase{"Palette", 3, 3},
                                         StreamedCase{"Truecolour", 300, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
