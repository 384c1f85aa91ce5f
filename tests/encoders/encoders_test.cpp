/*
 * Checks the encoders in four ways: lookup by MIME type, a round trip through an independent
 * decoder, writes that fail, and views that have to be refused. The pictures are computed from
 * formulas, so a decoded file is compared pixel by pixel with the colours asked for, and no
 * reference images are needed. The first test ties kMimeTypes to the real encoder list; the
 * round-trip and failure suites then run over it. The failure suite changes limits of the whole
 * process and has to restore them before the next test starts.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/encoders/image_encoder.h"
#include "tests/encoders/encoder_test_support.h"
#include "tests/encoders/image_decoders.h"

namespace {

using platform::FindImageEncoder;
using platform::ImageEncoder;
using platform::ImageView;
using tulvar_test::DecodedImage;
using tulvar_test::MakePicture;
using tulvar_test::Picture;
using tulvar_test::TempFolder;
namespace fs = std::filesystem;

// Must match ImageEncoders() in content and order. A new encoder has to be added here too, which
// also brings it into the round-trip and failure suites.
const std::vector<std::string> kMimeTypes = {"image/bmp", "image/gif", "image/jpeg", "image/png",
                                             "image/tiff"};

// ---- MIME lookup ----

TEST(EncoderList, HoldsTheFiveTypesInOrder) {
    std::vector<std::string> listed;
    for (const ImageEncoder& encoder : platform::ImageEncoders()) {
        listed.emplace_back(encoder.mimeType);
        EXPECT_NE(encoder.encode, nullptr);
    }
    EXPECT_EQ(listed, kMimeTypes);
}

struct LookupCase {
    std::u16string mime;
    const char* found;  // MIME type of the encoder found, or null
};

void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << '"' << std::string(c.mime.begin(), c.mime.end()) << '"';
}

class EncoderLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(EncoderLookup, MatchesExactlyAndCaseSensitively) {
    const LookupCase& c = GetParam();
    std::vector<const ImageEncoder*> found = {FindImageEncoder(c.mime)};
    // The narrow overload is tried only with pure ASCII text: cut down to a char, U+0170 becomes
    // 0x70, a 'p', and the lookup would rightly find image/png.
    if (std::all_of(c.mime.begin(), c.mime.end(), [](char16_t ch) { return ch < 0x80; })) {
        found.push_back(FindImageEncoder(std::string(c.mime.begin(), c.mime.end())));
    }
    for (const ImageEncoder* encoder : found) {
        if (c.found == nullptr) {
            EXPECT_EQ(encoder, nullptr);
        } else {
            ASSERT_NE(encoder, nullptr);
            EXPECT_EQ(encoder->mimeType, c.found);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mime, EncoderLookup,
    testing::Values(LookupCase{u"image/bmp", "image/bmp"}, LookupCase{u"image/gif", "image/gif"},
                    LookupCase{u"image/jpeg", "image/jpeg"}, LookupCase{u"image/png", "image/png"},
                    LookupCase{u"image/tiff", "image/tiff"}, LookupCase{u"image/jpg", nullptr},
                    LookupCase{u"image/tif", nullptr}, LookupCase{u"image/PNG", nullptr},
                    LookupCase{u"IMAGE/png", nullptr}, LookupCase{u"image/png ", nullptr},
                    LookupCase{u"image/pn", nullptr}, LookupCase{u"png", nullptr},
                    LookupCase{u"", nullptr},
                    // U+0170 would pass a comparison that drops the high byte of UTF-16.
                    LookupCase{u"image/\u0170ng", nullptr}),
    [](const testing::TestParamInfo<LookupCase>& info) {
        std::string name;
        for (char16_t ch : info.param.mime) {
            // A gtest name may hold only letters, digits and underscores. The range check comes
            // first because isalnum() is undefined for values beyond unsigned char.
            name += (ch < 0x80 && std::isalnum(static_cast<int>(ch))) ? static_cast<char>(ch) : '_';
        }
        return name + "_" + std::to_string(info.index);
    });

// ---- Synthetic pictures ----

// Six flat blocks in two rows, as a chart's background, fills and lines.
uint32_t FlatBlock(int x, int y, int width, int height) {
    static constexpr uint32_t kColours[] = {0xFFFFFF, 0x000000, 0xC00000,
                                            0x00A040, 0x2040E0, 0xA0A0A0};
    // Integer division sorts the pixel into one of three columns and two rows: in a 37 × 23
    // picture, (25, 12) gives 75 / 37 = 2 and 24 / 23 = 1, so entry 1 * 3 + 2 = 5, 0xA0A0A0.
    const int column = std::min(2, x * 3 / std::max(width, 1));
    const int row = std::min(1, y * 2 / std::max(height, 1));
    return kColours[row * 3 + column];
}

Picture FlatBlocks(int width, int height) {
    return MakePicture("Flat" + std::to_string(width) + "x" + std::to_string(height), width,
                       height, [=](int x, int y) { return FlatBlock(x, y, width, height); });
}

// Flat blocks with a band of 600 distinct colours in the top right, as antialiased edges add.
constexpr int kRichWidth = 60;
constexpr int kRichHeight = 40;
// The picture and the round trip's bounds share this test, so the part checked for exact colours
// cannot drift away from the part painted flat.
bool InGradient(int x, int y) { return x >= kRichWidth / 2 && y < kRichHeight / 2; }

Picture RichColours() {
    return MakePicture("Rich", kRichWidth, kRichHeight, [](int x, int y) -> uint32_t {
        if (InGradient(x, y)) {
            return static_cast<uint32_t>((x - kRichWidth / 2) * 8) << 16 |
                   static_cast<uint32_t>(y * 12) << 8 | 0x80;
        }
        return FlatBlock(x, y, kRichWidth, kRichHeight);
    });
}

// Exactly as many colours as a GIF palette holds.
Picture Palette256() {
    return MakePicture("Palette256", 16, 16, [](int x, int y) {
        // Red and green alone tell all 256 pixels apart: each coordinate runs from 0 to 15 * 17 =
        // 255 in its own channel.
        return static_cast<uint32_t>(x * 17) << 16 | static_cast<uint32_t>(y * 17) << 8 |
               static_cast<uint32_t>((x ^ y) * 3);
    });
}

// Built on the first call and then shared, since the instantiation, its name generator and the
// tests all index into this one list. The pictures' names must differ, as they become part of the
// test names.
const std::vector<Picture>& RoundTripPictures() {
    // Widths 1 to 4 give each of the four BMP row paddings.
    static const std::vector<Picture> pictures = {
        FlatBlocks(1, 1), FlatBlocks(2, 3), FlatBlocks(3, 2),   FlatBlocks(4, 5),
        FlatBlocks(37, 23), Palette256(), RichColours(),
    };
    return pictures;
}

// ---- File names ----

std::string FileName(const std::string& mime) { return "out." + mime.substr(6); }

// ---- Round trips ----

struct ChannelError {
    int max = 0;
    double mean = 0;
};

// Measures per channel, not per pixel: 0xC00000 against 0xBE0100 differs by 2, 1 and 0, so max is
// 2 and mean 1. It walks the picture's size, so the caller has to check first that the decoded
// size is the same. If `counted` accepts no pixel, both figures stay 0 and meet any upper bound.
ChannelError Compare(const Picture& picture, const DecodedImage& decoded,
                     const std::function<bool(int, int)>& counted) {
    ChannelError error;
    long long sum = 0;
    long long channels = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!counted(x, y)) continue;
            const uint32_t a = picture.Colour(x, y);
            const uint32_t b = decoded.At(x, y);
            for (int shift : {16, 8, 0}) {
                const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                       static_cast<int>((b >> shift) & 0xFF));
                error.max = std::max(error.max, d);
                sum += d;
                ++channels;
            }
        }
    }
    error.mean = channels == 0 ? 0.0 : static_cast<double>(sum) / channels;
    return error;
}

// True when the 8 × 8 block of the JPEG grid that holds (x, y) has one colour: only there is
// the result free of the ringing that a hard edge spreads through its block.
bool InFlatJpegBlock(const Picture& picture, int x, int y) {
    // Rounding down to a multiple of 8 finds the block's corner; the loops clip blocks at the
    // right and bottom edges to the picture. In the 37 × 23 picture (3, 3) lies in a flat block,
    // but (10, 3) does not: its block spans x = 8 to 15 and the colour changes at x = 13.
    const int left = x / 8 * 8;
    const int top = y / 8 * 8;
    for (int v = top; v < std::min(picture.height, top + 8); ++v) {
        for (int u = left; u < std::min(picture.width, left + 8); ++u) {
            if (picture.Colour(u, v) != picture.Colour(x, y)) return false;
        }
    }
    return true;
}

using RoundTripParam = std::tuple<std::string, size_t>;

class EncoderRoundTrip : public testing::TestWithParam<RoundTripParam> {};

TEST_P(EncoderRoundTrip, DecodesToThePicturesSizeAndColours) {
    const auto& [mime, pictureIndex] = GetParam();
    const Picture& picture = RoundTripPictures()[pictureIndex];
    TempFolder folder;
    const std::string path = (folder.Path() / FileName(mime)).string();

    const ImageEncoder* encoder = FindImageEncoder(mime);
    ASSERT_NE(encoder, nullptr);
    ASSERT_TRUE(encoder->encode(picture.View(), path));
    const std::optional<DecodedImage> decoded = tulvar_test::Decode(mime, path);
    ASSERT_TRUE(decoded.has_value()) << "unreadable or not in the promised form";
    ASSERT_EQ(decoded->width, picture.width);
    ASSERT_EQ(decoded->height, picture.height);

    const auto everywhere = [](int, int) { return true; };
    if (mime == "image/jpeg") {
        // Quality 90 with full-resolution colour: flat blocks come back within two levels;
        // ringing around hard edges is larger, so the whole picture gets a looser bound.
        const auto flatInterior = [&](int x, int y) { return InFlatJpegBlock(picture, x, y); };
        const ChannelError interior = Compare(picture, *decoded, flatInterior);
        const ChannelError error = Compare(picture, *decoded, everywhere);
        EXPECT_LE(interior.max, 2);
        EXPECT_LE(error.mean, 8.0);
        EXPECT_LE(error.max, 48);
    } else if (mime == "image/gif" && picture.DistinctColours() > 256) {
        // Only RichColours() gets here. Its flat colours are fixed in the palette; the band is
        // quantised without dithering.
        const auto flatPart = [](int x, int y) { return !InGradient(x, y); };
        // The picture has 605 colours, 600 in the band and five around it, more than a palette
        // holds. The loss may fall on the band only.
        const ChannelError flat = Compare(picture, *decoded, flatPart);
        EXPECT_EQ(flat.max, 0);
        const ChannelError band = Compare(picture, *decoded, InGradient);
        EXPECT_LE(band.max, 24);
        EXPECT_LE(band.mean, 4.0);
    } else {
        // Everything else has to be exact: BMP, PNG and TIFF are lossless here, and a GIF of at
        // most 256 colours has room for each in its palette.
        EXPECT_EQ(Compare(picture, *decoded, everywhere).max, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllEncoders, EncoderRoundTrip,
    testing::Combine(testing::ValuesIn(kMimeTypes),
                     testing::Range<size_t>(0, RoundTripPictures().size())),
    [](const testing::TestParamInfo<RoundTripParam>& info) {
        return std::get<0>(info.param).substr(6) + "_" +
               RoundTripPictures()[std::get<1>(info.param)].name;
    });

// Above 4,194,304 pixels the quantiser converts the picture row by row instead of all at once
// (and, in libimagequant 2.17, loses a row's block, which the sanitizer runs catch at exit).
TEST(GifQuantiser, APictureTooLargeToConvertAtOnceKeepsItsFlatColours) {
    // 2050 × 2050 is 4,202,500, just over the limit; 2048 × 2048 would be exactly 4,194,304 and so
    // not above it.
    constexpr int kSide = 2050;
    const Picture picture = MakePicture("Large", kSide, kSide, [](int x, int y) -> uint32_t {
        // The band sits in the top left corner here, so InGradient() does not fit, and inBand
        // below has to repeat this condition exactly. Its 600 colours take the picture past 256.
        if (x < kRichWidth / 2 && y < kRichHeight / 2)
            return static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 12) << 8 | 0x80;
        return FlatBlock(x, y, kSide, kSide);
    });
    TempFolder folder;
    const std::string path = (folder.Path() / "large.gif").string();
    const ImageEncoder* encoder = FindImageEncoder("image/gif");
    ASSERT_NE(encoder, nullptr);
    ASSERT_TRUE(encoder->encode(picture.View(), path));
    const std::optional<DecodedImage> decoded = tulvar_test::Decode("image/gif", path);
    ASSERT_TRUE(decoded.has_value());
    const auto inBand = [](int x, int y) { return x < kRichWidth / 2 && y < kRichHeight / 2; };
    EXPECT_EQ(Compare(picture, *decoded, [&](int x, int y) { return !inBand(x, y); }).max, 0);
    EXPECT_LE(Compare(picture, *decoded, inBand).max, 24);
}

// ---- Files that cannot be written ----

enum class Obstacle { MissingFolder, ReadOnlyFolder, ReadOnlyFile, FullDevice, FileSizeLimit };

struct FailureCase {
    const char* name;
    Obstacle obstacle;
    bool noise;  // large output: the failure shows in the middle of the writing
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// A picture of noise, so that every encoder's output exceeds the stdio buffer and the failure
// shows in the middle of the writing; a small picture's output fails only at the final close.
Picture Noise() {
    uint32_t state = 12345;
    return MakePicture("Noise", 200, 150, [&](int, int) {
        // The fixed seed gives the same picture on every run. The lowest bits of such a generator
        // repeat soonest, so the shift drops them and keeps the upper 24 as the colour.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    });
}

class EncoderFailure : public testing::TestWithParam<std::tuple<std::string, FailureCase>> {
protected:
    // The limit and the signal handler belong to the whole process and would carry over into later
    // tests. gtest calls TearDown() after a failed assertion or a skip as well, so restoring them
    // here does not depend on how the test body ended.
    void TearDown() override {
        if (m_limited) {
            setrlimit(RLIMIT_FSIZE, &m_oldLimit);
            signal(SIGXFSZ, m_oldHandler);
        }
    }
    // Stands for a full disk on a regular file: writes beyond the limit fail with EFBIG.
    void LimitFileSize(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_oldLimit);
        // By default SIGXFSZ ends the process at a write past the limit; ignored, it lets the
        // write fail so that the encoder can report it.
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_oldLimit;
        // Only the soft limit goes down: without privileges a lowered hard limit could not be
        // raised again in TearDown().
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        m_limited = true;
    }

    bool m_limited = false;
    rlimit m_oldLimit{};
    sighandler_t m_oldHandler = SIG_DFL;
};

// Permissions do not stop the superuser.
bool PermissionsApply(const fs::path& readOnlyFolder) {
    // Creating a file is the real test: if it works, the mode bits are being bypassed. The probe
    // is then removed, so the folder is empty again.
    const fs::path probe = readOnlyFolder / "probe";
    std::ofstream out(probe);
    if (!out) return true;
    out.close();
    fs::remove(probe);
    return false;
}

// Each case prepares a path and a check for afterwards; the encode call is common to all. The
// checks capture by reference, so `path` and `folder` are declared outside the switch and outlive
// them.
TEST_P(EncoderFailure, ReportsFalseAndLeavesNoFile) {
    const auto& [mime, failure] = GetParam();
    const Picture picture = failure.noise ? Noise() : FlatBlocks(37, 23);
    TempFolder folder;
    const std::string name = FileName(mime);
    std::string path;
    std::function<void()> expectAfterwards;

    switch (failure.obstacle) {
        case Obstacle::MissingFolder:
            path = (folder.Path() / "missing" / name).string();
            expectAfterwards = [&] { EXPECT_FALSE(fs::exists(folder.Path() / "missing")); };
            break;
        case Obstacle::ReadOnlyFolder:
            // The execute bit stays so that exists() can still look inside; without the write bit
            // no file can be created there.
            fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec);
            if (!PermissionsApply(folder.Path())) GTEST_SKIP() << "running as superuser";
            path = (folder.Path() / name).string();
            expectAfterwards = [&] { EXPECT_FALSE(fs::exists(path)); };
            break;
        case Obstacle::ReadOnlyFile: {
            path = (folder.Path() / name).string();
            std::ofstream(path) << "kept";
            // The folder itself stays writable, and deleting a file takes rights on its folder,
            // not on the file. An encoder that removed its path after every failure would
            // therefore delete this one, and the check would find the text gone.
            fs::permissions(path, fs::perms::owner_read);
            if (access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "running as superuser";
            expectAfterwards = [&] {
                std::ifstream in(path);
                std::string text;
                in >> text;
                EXPECT_EQ(text, "kept") << "someone else's file must stay as it was";
            };
            break;
        }
        case Obstacle::FullDevice:
            // This device opens normally and fails writes with ENOSPC. Cleaning up after the
            // failure must not remove it, so the check is that it is still a character device.
            path = "/dev/full";
            if (!fs::exists(path)) GTEST_SKIP() << "no /dev/full";
            expectAfterwards = [&] { EXPECT_TRUE(fs::is_character_file(path)); };
            break;
        case Obstacle::FileSizeLimit:
            path = (folder.Path() / name).string();
            // Too little even for the headers of some formats: those of a BMP take 54 bytes, a
            // PNG's signature and IHDR chunk 33.
            LimitFileSize(32);
            expectAfterwards = [&] { EXPECT_FALSE(fs::exists(path)) << "partial file left"; };
            break;
    }
    const ImageEncoder* encoder = FindImageEncoder(mime);
    ASSERT_NE(encoder, nullptr);
    EXPECT_FALSE(encoder->encode(picture.View(), path));
    expectAfterwards();
}

INSTANTIATE_TEST_SUITE_P(
    AllEncoders, EncoderFailure,
    testing::Combine(testing::ValuesIn(kMimeTypes),
                     testing::Values(
                         FailureCase{"MissingFolder", Obstacle::MissingFolder, false},
                         FailureCase{"ReadOnlyFolder", Obstacle::ReadOnlyFolder, false},
                         FailureCase{"ReadOnlyFile", Obstacle::ReadOnlyFile, false},
                         FailureCase{"FullDeviceAtClose", Obstacle::FullDevice, false},
                         FailureCase{"FullDeviceMidway", Obstacle::FullDevice, true},
                         FailureCase{"FileSizeLimitAtClose", Obstacle::FileSizeLimit, false},
                         FailureCase{"FileSizeLimitMidway", Obstacle::FileSizeLimit, true})),
    [](const auto& info) {
        return std::get<0>(info.param).substr(6) + "_" + std::get<1>(info.param).name;
    });

// ---- Pictures an encoder must refuse before writing anything ----

struct RefusedCase {
    const char* name;
    const char* mime;  // null: every encoder
    int width;
    int height;
    // Bytes from one row to the next, at 4 bytes a pixel: a width of 5 needs at least 20, so 16 is
    // one pixel short.
    ptrdiff_t stride;
    bool pixels;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class EncoderRefusal : public testing::TestWithParam<RefusedCase> {};

TEST_P(EncoderRefusal, ReportsFalseWithoutCreatingTheFile) {
    const RefusedCase& c = GetParam();
    // The sizes are never read: a refusal must come before the first pixel is touched.
    const uint32_t pixel = 0;
    const ImageView view{c.width, c.height, c.stride, c.pixels ? &pixel : nullptr};
    for (const ImageEncoder& encoder : platform::ImageEncoders()) {
        if (c.mime != nullptr && encoder.mimeType != c.mime) continue;
        TempFolder folder;
        const std::string path = (folder.Path() / FileName(std::string(encoder.mimeType))).string();
        EXPECT_FALSE(encoder.encode(view, path)) << encoder.mimeType;
        EXPECT_FALSE(fs::exists(path)) << encoder.mimeType;
    }
}

// The last two views are consistent in themselves: their strides of 160000 and 280000 are exactly
// 4 bytes a pixel, so only the format's own limit is left to refuse them. A GIF stores its width
// in 16 bits. Other encoders are not asked, as these limits are not theirs.
INSTANTIATE_TEST_SUITE_P(
    Views, EncoderRefusal,
    testing::Values(RefusedCase{"ZeroWidth", nullptr, 0, 5, 0, true},
                    RefusedCase{"ZeroHeight", nullptr, 5, 0, 20, true},
                    RefusedCase{"NegativeSize", nullptr, -3, 5, 20, true},
                    RefusedCase{"NoPixels", nullptr, 5, 5, 20, false},
                    RefusedCase{"RowsShorterThanWidth", nullptr, 5, 5, 16, true},
                    // 54 + 120000 × 40000 bytes is beyond the 32-bit file size of the header.
                    RefusedCase{"BmpBeyond4GiB", "image/bmp", 40000, 40000, 160000, true},
                    RefusedCase{"GifWiderThan65535", "image/gif", 70000, 1, 280000, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
