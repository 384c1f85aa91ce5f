// Every example description through tulvar-plot in every format, each file opened by a reader of
// its format; and the gallery pictures of docs/gallery kept in step with the examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <png.h>

#include "platform/metafile_reader/metafile_parser.h"
#include "tests/encoders/image_decoders.h"
#include "tests/pdflib/pdf_test_support.h"
#include "tests/support/command_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pdf_test::CommandResult;
using pdf_test::ReadBytes;
using pdf_test::RunTool;
using pdf_test::TempFolder;

// The names are file names without ".json", which ExamplePath turns back into paths. They are
// sorted because a directory iterator promises no order.
std::vector<std::string> Examples() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TULVAR_EXAMPLES_DIR))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ExamplePath(const std::string& name) { return std::string(TULVAR_EXAMPLES_DIR) + "/" + name + ".json"; }

// A file that cannot be opened gives an empty text instead of an error, so the checks on its
// content are what fail.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PictureSize {
    int width = 800;  // what a description without the keys gets from tulvar-plot
    int height = 600;
};

PictureSize SizeOf(const std::string& description) {
    // With exceptions off, broken JSON gives a discarded value that contains no key, so the
    // default size stays. A size that is no integer, such as 640.0, also leaves the default.
    const json given = json::parse(ReadText(description), nullptr, false);
    PictureSize size;
    if (given.contains("PIC_WIDTH") && given["PIC_WIDTH"].is_number_integer()) size.width = given["PIC_WIDTH"].get<int>();
    if (given.contains("PIC_HEIGHT") && given["PIC_HEIGHT"].is_number_integer())
        size.height = given["PIC_HEIGHT"].get<int>();
    return size;
}

struct Format {
    const char* name;
    const char* extension;
    // Null for the vector formats, which ExpectReaderAccepts tells apart by name.
    const char* mime;  // raster formats, decoded by the image libraries
};
const Format kFormats[] = {
    {"png", "png", "image/png"},    {"jpeg", "jpeg", "image/jpeg"}, {"gif", "gif", "image/gif"},
    {"tiff", "tiff", "image/tiff"}, {"bmp", "bmp", "image/bmp"},    {"emf", "emf", nullptr},
    {"emf+", "emf", nullptr},       {"wmf", "wmf", nullptr},        {"pdf", "pdf", nullptr},
    {"svg", "svg", nullptr},
};

// tulvar-plot on `description` in `format`, what it printed kept beside `base` for a failure's message.
test_support::CommandOutcome Plot(const std::string& description, const std::string& base, const std::string& format) {
    return test_support::RunCommand(TULVAR_PLOT_PATH, {description, "-o", base, "--format", format},
                                    fs::path(base).parent_path());
}

// Reads the low byte first: 34 12 gives 0x1234. The caller makes sure that at + 1 is inside the
// buffer.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Any PNG, such as the RGBA one rsvg-convert writes, laid onto white.
std::optional<tulvar_test::DecodedImage> DecodeOntoWhite(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Set after the header is read and before the size is computed, since the buffer size follows
    // from this format: 800 by 600 pixels at three bytes each need 1,440,000 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // The format has no alpha channel, so libpng blends transparent pixels onto this colour.
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, rgb.data(), 0, nullptr)) return std::nullopt;
    tulvar_test::DecodedImage decoded{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    // Packs each pixel as 0xRRGGBB: the bytes 255, 128, 0 become 0xFF8000.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) decoded.pixels.push_back(uint32_t{rgb[i]} << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return decoded;
}

// The largest difference of mean grey between two pictures over squares of 12 pixels: the pictures
// of one layout differ in antialiasing and glyph rendering, which such squares average away, while
// a text or line that is missing or misplaced changes its squares by a quarter of the grey range.
int LargestSquareDifference(const tulvar_test::DecodedImage& a, const tulvar_test::DecodedImage& b) {
    constexpr int kSide = 12;
    // The weights add up to 1000, so the result stays within 0 to 255.
    const auto grey = [](uint32_t p) { return (299 * (p >> 16 & 0xFF) + 587 * (p >> 8 & 0xFF) + 114 * (p & 0xFF)) / 1000; };
    int largest = 0;
    // Only whole squares are compared: at a width of 800, 66 squares cover 792 columns and the
    // last 8 are left out. The bounds come from a, so b must be at least as large.
    for (int top = 0; top + kSide <= a.height; top += kSide) {
        for (int left = 0; left + kSide <= a.width; left += kSide) {
            // The sum keeps its sign, so a pixel that is lighter and one that is darker cancel out
            // within the square. The absolute value is taken only afterwards: a sum of -3456 over
            // 144 pixels counts as 24.
            int difference = 0;
            for (int y = top; y < top + kSide; ++y)
                for (int x = left; x < left + kSide; ++x) difference += grey(a.At(x, y)) - grey(b.At(x, y));
            largest = std::max(largest, std::abs(difference) / (kSide * kSide));
        }
    }
    return largest;
}

// A failed ASSERT leaves only this function, so the calling test goes on to the next format. Each
// branch returns when its format is done; what reaches the end is one of the two EMF formats.
void ExpectReaderAccepts(const Format& format, const std::string& path, const std::string& description, PictureSize size,
                         const TempFolder& folder) {
    if (format.mime != nullptr) {
        const auto picture = tulvar_test::Decode(format.mime, path);
        ASSERT_TRUE(picture) << "the decoder refused " << path;
        EXPECT_EQ(picture->width, size.width);
        EXPECT_EQ(picture->height, size.height);
        return;
    }
    const std::string name = format.name;
    if (name == "pdf") {
        char page[64];
        // A pixel is 0.75 points, so 800 by 600 pixels must give a page of "600 x 450".
        std::snprintf(page, sizeof page, "%g x %g", size.width * 0.75, size.height * 0.75);
        pdf_test::ExpectSoundPdf(path, page);
        return;
    }
    if (name == "svg") {
        // An independent reader shows the chart as the PNG of the same description shows it.
        const std::string shown = folder.File("svg-shown.png"), base = folder.File("svg-layout");
        ASSERT_EQ(RunTool(TULVAR_RSVG_CONVERT, {"-o", shown, path}).status, 0) << "rsvg-convert refused " << path;
        ASSERT_EQ(Plot(description, base, "png").status, 0);
        const auto svg = DecodeOntoWhite(shown);
        const auto png = tulvar_test::DecodePng(base + ".png");
        ASSERT_TRUE(svg && png);
        ASSERT_EQ(svg->width, size.width);
        ASSERT_EQ(svg->height, size.height);
        ASSERT_EQ(png->width, size.width);
        // The limit lies well below the quarter of the grey range, about 64, by which a missing
        // text or line changes its square.
        EXPECT_LT(LargestSquareDifference(*svg, *png), 24);
        const std::string text = ReadText(path);
        // The comparison above would also pass for an SVG that merely wraps a bitmap, so the text
        // must be there as text and no image may be embedded.
        EXPECT_NE(text.find("<text "), std::string::npos);
        EXPECT_EQ(text.find("<image"), std::string::npos);
        return;
    }
    const std::vector<uint8_t> bytes = ReadBytes(path);
    if (name == "wmf") {
        // The placeable header takes 22 bytes and the reads below reach the last of them, so a
        // shorter file must stop here.
        ASSERT_GE(bytes.size(), 22u);
        uint16_t checksum = 0;
        // The checksum is the XOR of the ten 16-bit words before it, which is why the loop ends at
        // byte 20, where it is stored.
        for (size_t i = 0; i < 20; i += 2) checksum ^= U16(bytes, i);
        EXPECT_EQ(U16(bytes, 20), checksum) << "placeable header checksum";
        EXPECT_EQ(RunTool(TULVAR_WMF2SVG, {path}).status, 0) << "wmf2svg refused " << path;
        return;
    }
    auto parsed = platform::metafile_reader::ParseMetafile(bytes);
    // The parser returns either the metafile or a message. The message is fetched only on failure,
    // when the variant does hold the string.
    ASSERT_TRUE(std::holds_alternative<platform::metafile_reader::ParsedMetafile>(parsed))
        << std::get<std::string>(parsed);
    // Checked both ways: "emf+" must contain EMF+ records and plain "emf" must not.
    EXPECT_EQ(std::get<platform::metafile_reader::ParsedMetafile>(parsed).hasEmfPlus, name == "emf+");
    EXPECT_EQ(RunTool(TULVAR_EMF2SVG, {"-i", path, "-o", folder.File("emf.svg")}).status, 0)
        << "emf2svg-conv refused " << path;
}

class GalleryExample : public testing::TestWithParam<std::string> {};

TEST_P(GalleryExample, RendersInEveryFormatAndItsReaderAcceptsTheFile) {
    const std::string description = ExamplePath(GetParam());
    const PictureSize size = SizeOf(description);
    TempFolder folder;
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        // Both EMF formats use the extension "emf", so the suffix gives their files different
        // names.
        const std::string base = folder.File(std::string(GetParam()) + (std::string(format.name) == "emf+" ? "_dual" : ""));
        const test_support::CommandOutcome plot = Plot(description, base, format.name);
        ASSERT_EQ(plot.status, 0) << plot.err;
        const std::string path = base + "." + format.extension;
        // The tool adds the extension to the base name itself and must print exactly the resulting
        // path and a newline.
        EXPECT_EQ(plot.out, path + "\n");
        ASSERT_TRUE(fs::exists(path));
        EXPECT_GT(fs::file_size(path), 0u);
        ExpectReaderAccepts(format, path, description, size, folder);
        fs::remove(path);
    }
}

// A picture of the gallery that no longer shows its example: an edited description whose picture
// was not rendered again. Rendering details may move a few pixels without a new picture.
constexpr double kStalePixelShare = 0.02;

TEST_P(GalleryExample, HasAPictureInTheGalleryThatShowsItAndTheReadmeShowsIt) {
    const std::string picturePath = std::string(TULVAR_SOURCE_DIR) + "/docs/gallery/" + GetParam() + ".png";
    const auto shown = tulvar_test::DecodePng(picturePath);
    ASSERT_TRUE(shown) << picturePath << " is missing or no PNG: run docs/gallery/render.sh";
    TempFolder folder;
    const std::string base = folder.File("fresh");
    ASSERT_EQ(Plot(ExamplePath(GetParam()), base, "png").status, 0);
    const auto fresh = tulvar_test::DecodePng(base + ".png");
    ASSERT_TRUE(fresh);
    // Equal sizes are required before the pixel loop, which uses one index for both pictures.
    ASSERT_EQ(shown->width, fresh->width) << "run docs/gallery/render.sh";
    ASSERT_EQ(shown->height, fresh->height) << "run docs/gallery/render.sh";
    size_t differing = 0;
    // A pixel counts as soon as any channel differs, however slightly. At 800 by 600 the share
    // allows 9,600 of 480,000 pixels.
    for (size_t i = 0; i < fresh->pixels.size(); ++i) differing += shown->pixels[i] != fresh->pixels[i];
    EXPECT_LE(static_cast<double>(differing) / fresh->pixels.size(), kStalePixelShare)
        << differing << " pixels differ: run docs/gallery/render.sh";

    const std::string readme = ReadText(std::string(TULVAR_SOURCE_DIR) + "/README.md");
    // Searches for the end of a Markdown link, so the text in its square brackets may be anything.
    EXPECT_NE(readme.find("](docs/gallery/" + GetParam() + ".png)"), std::string::npos)
        << "the README's gallery does not show " << GetParam();
}

// The folder is listed while the tests are registered, so a new description becomes a case without
// a change here. Its file name serves as the test name and may therefore hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, GalleryExample, testing::ValuesIn(Examples()),
                         [](const auto& info) { return info.param; });

}  // namespace
