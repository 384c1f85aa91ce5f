// Every kind of data block through tulvar-plot: the layers cover each other in their order, and
// the bundled all-blocks example renders in every format.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chart/plot_chart_ctrl.h"
#include "host/json_io.h"
#include "tests/encoders/image_decoders.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class BlocksThroughThePlotCommandTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("tulvar_blocks_e2e_" + std::to_string(getpid()) + "_" + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail a test whose checks are done.
        fs::remove_all(folder, ignored);
    }

    // The shell takes everything between single quotes literally, except the single quote itself.
    // Each one therefore closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'. Run passes every argument through here, so a path with a space stays one
    // argument.
    static std::string Quote(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    // tulvar-plot with `arguments`; its exit status, its output going to files in the folder.
    int Run(const std::vector<std::string>& arguments) {
        std::string command = Quote(TULVAR_PLOT_PATH);
        for (const std::string& argument : arguments) command.append(" ").append(Quote(argument));
        command.append(" >").append(Quote(folder / "stdout.txt")).append(" 2>").append(Quote(folder / "stderr.txt"));
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit status itself, so it has to be unpacked.
        // If the shell did not end normally the result is -1, which none of the tests expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder;
};

// These must match the colours in StackedLayers: green 180 is 0xB4, and red or blue 200 is 0xC8. A
// layer that changes its colour there needs the new one here.
constexpr uint32_t kArea = 0x00B400;  // 0x00RRGGBB as decoded
constexpr uint32_t kBar = 0x0000C8;
constexpr uint32_t kCurve = 0xC80000;
constexpr uint32_t kMarker = 0xC800C8;
constexpr uint32_t kText = 0xFFFF00;

// Five layers stacked around (5, 5): an area between two hidden curves, a bar, a thick curve, a
// square marker and a text on an opaque background, each in a colour of its own.
json StackedLayers() {
    // The ranges are fixed at 0 to 10 and the grid is hidden, so that no grid line can colour a
    // tested spot. The area names the two hidden curves by their PLOT_ID and fills the space
    // between them, from y 1 to y 9.
    return json::parse(R"({
        "PIC_WIDTH": 500, "PIC_HEIGHT": 400, "GRID": { "HIDDEN": true },
        "CHART_MIN_X": 0, "CHART_MAX_X": 10, "CHART_MIN_Y": 0, "CHART_MAX_Y": 10,
        "DATA": [
            { "PLOT_ID": "20_LOW", "HIDDEN": true, "DATA": [ {"X": 0, "Y": 1}, {"X": 10, "Y": 1} ] },
            { "PLOT_ID": "20_HIGH", "HIDDEN": true, "DATA": [ {"X": 0, "Y": 9}, {"X": 10, "Y": 9} ] },
            { "R": 200, "G": 0, "B": 0, "WIDTH": 9, "DATA": [ {"X": 0.5, "Y": 5}, {"X": 9.5, "Y": 5} ] }
        ],
        "FLAECHEN_DATA": [
            { "R": 0, "G": 180, "B": 0,
              "DATA": [ { "PLOT_ID": "20_LOW" }, { "PLOT_ID": "20_HIGH", "DESC": true } ] }
        ],
        "BAR_DATA": [ { "R": 0, "G": 0, "B": 200, "DATA": [ { "X": 5, "Y": 8, "WIDTH": 90 } ] } ],
        "POINTS_DATA": [
            { "STYLE": "RECTANGLE", "R": 200, "G": 0, "B": 200, "WIDTH": 15, "DATA": [ {"X": 5, "Y": 5} ] }
        ],
        "TEXT_DATA": [
            { "R": 0, "G": 0, "B": 0, "R_BKG": 255, "G_BKG": 255, "B_BKG": 0, "FONTSIZE": 40,
              "DATA": [ { "X": 5, "Y": 5, "TEXT": "MM" } ] }
        ]
    })");
}

// The command writes the picture and, through --tree-out, the layout it worked out. The test
// rebuilds the coordinate mapping from that tree and then reads single pixels, so the spots follow
// the layout if it changes.
TEST_F(BlocksThroughThePlotCommandTest, EachLayerCoversTheOnesBelowItAtTheSameSpot) {
    const fs::path description = folder / "layers.json";
    std::ofstream(description) << StackedLayers().dump();
    const fs::path treeOut = folder / "tree.json";
    ASSERT_EQ(Run({description, "-o", folder / "layers", "--tree-out", treeOut}), 0);
    auto read = tulvar_host::ReadDescriptionFile(treeOut.string());
    ASSERT_TRUE(std::holds_alternative<tulvar_host::Document>(read));
    const json tree = std::get<tulvar_host::Document>(read).ToJson();

    CPlotChartCtrl chart;
    // The rectangle and the ranges have to be set before XToPixel and YToPixel are asked, as they
    // are what the mapping is worked out from.
    chart.m_rcPlot = platform::Rect{tree["LEFT"], tree["TOP"], tree["RIGHT"], tree["BOTTOM"]};
    chart.m_dCurMinX = tree["CHART_MIN_X"];
    chart.m_dCurMaxX = tree["CHART_MAX_X"];
    chart.m_dCurMinY = tree["CHART_MIN_Y"];
    chart.m_dCurMaxY = tree["CHART_MAX_Y"];
    const int x5 = chart.XToPixel(5.0), y5 = chart.YToPixel(5.0);
    EXPECT_EQ(tree["TEXT_DATA"][0]["DATA"][0]["X"], x5) << "the text's pixels are written back";
    EXPECT_EQ(tree["TEXT_DATA"][0]["DATA"][0]["Y"], y5);

    const auto picture = tulvar_test::DecodePng((folder / "layers.png").string());
    ASSERT_TRUE(picture);
    // How the spots are told apart: x 1.5 is left of the bar, y 3 is inside the area's 1 to 9 but
    // below the curve at 5, and y 9.5 is above the area. The pixel offsets do the same near (5,
    // 5): 30 to the left is still on the bar, 90 wide, but past the marker, 15 wide; 4 is inside
    // both marker and curve.
    struct Spot {
        const char* what;
        int x, y;
        uint32_t colour;
    };
    // From the bottom up, each spot lies in one more layer than the one before it.
    const Spot spots[] = {
        {"the area alone", chart.XToPixel(1.5), chart.YToPixel(3.0), kArea},
        {"the bar over the area", x5 - 20, chart.YToPixel(3.0), kBar},
        {"the curve over the bar", x5 - 30, y5, kCurve},
        {"the marker over the curve", x5 - 4, y5 - 4, kMarker},
        {"the text over the marker", x5 + 2, y5 + 2, kText},
        {"outside every layer", chart.XToPixel(1.5), chart.YToPixel(9.5), 0xFFFFFF},
    };
    for (const Spot& spot : spots) {
        SCOPED_TRACE(spot.what);
        EXPECT_EQ(picture->At(spot.x, spot.y), spot.colour) << std::hex << picture->At(spot.x, spot.y);
    }
}

TEST_F(BlocksThroughThePlotCommandTest, TheAllBlocksExampleRendersInEveryFormat) {
    const std::string example = std::string(TULVAR_EXAMPLES_DIR) + "/all_blocks.json";
    // A null mime marks a format that is not decoded here; for it the checks end with the file's
    // existence and size.
    struct Format {
        const char* name;
        const char* extension;
        const char* mime;  // raster formats are decoded
    };
    const Format formats[] = {
        {"png", "png", "image/png"},   {"jpeg", "jpeg", "image/jpeg"}, {"gif", "gif", "image/gif"},
        {"tiff", "tiff", "image/tiff"}, {"bmp", "bmp", "image/bmp"},    {"emf", "emf", nullptr},
        {"emf+", "emf", nullptr},       {"wmf", "wmf", nullptr},        {"pdf", "pdf", nullptr},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        // emf and emf+ share an extension, so emf+ gets a base name of its own: all_emf.emf and
        // all_emf_dual.emf. With one name for both, the emf file would still be there when emf+ is
        // checked, and a missing second file would go unnoticed.
        const fs::path base = folder / (std::string("all_") + (format.mime ? format.name : format.extension) +
                                        (std::string(format.name) == "emf+" ? "_dual" : ""));
        ASSERT_EQ(Run({example, "-o", base, "--format", format.name}), 0);
        const fs::path written = base.string() + "." + format.extension;
        ASSERT_TRUE(fs::exists(written));
        EXPECT_GT(fs::file_size(written), 1000u);
        if (format.mime == nullptr) continue;
        const auto picture = tulvar_test::Decode(format.mime, written.string());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 900);
        EXPECT_EQ(picture->height, 600);
    }
}

// A pen style the platform cannot make (negative, 7 to 15) must not leave the pen selected before
// it drawing: the line is solid in its own colour and width, on every target and for the grid too.
// Above 15 a curve's style is a marker code, which draws solid one pixel wide on the GDI side.
TEST_F(BlocksThroughThePlotCommandTest, PenStylesThePlatformCannotMakeDrawSolidInTheLinesColourAndWidth) {
    constexpr uint32_t kLine = 0xC80000, kGrid = 0x0000C8;
    struct Target {
        const char* format;
        const char* extension;
        bool gdiPlus;  // how the elements draw: the metafile formats decide, a PNG follows "GDIPLUS"
    };
    const Target targets[] = {
        {"png", "png", false}, {"png", "png", true}, {"emf", "emf", false}, {"emf+", "emf", true}};
    // The styles cover both sides of 15: 7, 8 and -1 cannot be made by the platform, and 100 is a
    // marker code for a curve. With four targets, and grid and curve, that makes 32 pictures.
    for (const int style : {7, 8, -1, 100}) {
        for (const Target& target : targets) {
            for (const bool grid : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "style " << style << ", " << target.format
                                                  << (target.gdiPlus ? " drawn with GDI+" : "")
                                                  << (grid ? ", grid" : ", curve"));
                json description = json::parse(R"({
                    "PIC_WIDTH": 300, "PIC_HEIGHT": 200, "LEFT_MARGIN": 40, "RIGHT_MARGIN": 40,
                    "CHART_MIN_X": 0, "CHART_MAX_X": 10, "CHART_STEP_X": 5,
                    "CHART_MIN_Y": 0, "CHART_MAX_Y": 10, "CHART_STEP_Y": 5,
                    "DATA": [ { "R": 200, "G": 0, "B": 0, "WIDTH": 5, "DATA": [ {"X": 1, "Y": 7}, {"X": 9, "Y": 7} ] } ]
                })");
                description["GDIPLUS"] = target.gdiPlus;
                if (grid) {
                    // Only the line under test stays visible: the curve is hidden when the grid is
                    // measured, and the grid when the curve is.
                    description["GRID"] = {{"R", 0}, {"G", 0}, {"B", 200}, {"PEN_STYLE", style}};
                    description["DATA"][0]["HIDDEN"] = true;
                } else {
                    description["GRID"] = {{"HIDDEN", true}};
                    description["DATA"][0]["PEN_STYLE"] = style;
                }
                const fs::path file = folder / "styles.json", treeOut = folder / "tree.json";
                std::ofstream(file) << description.dump();
                const fs::path base = folder / "styles";
                ASSERT_EQ(Run({file, "-o", base, "--format", target.format, "--tree-out", treeOut}), 0);
                fs::path png = base.string() + "." + target.extension;
                if (std::string(target.extension) == "emf") {
                    // The metafile as our reader plays it onto a picture of its size.
                    const fs::path played = folder / "played.png";
                    // Playing the metafile into a PNG lets one pixel check serve all targets; a
                    // failed play stops the test before an older played.png can be read.
                    const std::string command = Quote(TULVAR_METAFILE_TOOL) + " play " + Quote(png) + " " +
                                                Quote(played) + " >/dev/null 2>&1";
                    ASSERT_EQ(std::system(command.c_str()), 0);
                    png = played;
                }
                auto read = tulvar_host::ReadDescriptionFile(treeOut.string());
                ASSERT_TRUE(std::holds_alternative<tulvar_host::Document>(read));
                const json tree = std::get<tulvar_host::Document>(read).ToJson();
                CPlotChartCtrl chart;
                chart.m_rcPlot = platform::Rect{tree["LEFT"], tree["TOP"], tree["RIGHT"], tree["BOTTOM"]};
                chart.m_dCurMinX = tree["CHART_MIN_X"];
                chart.m_dCurMaxX = tree["CHART_MAX_X"];
                chart.m_dCurMinY = tree["CHART_MIN_Y"];
                chart.m_dCurMaxY = tree["CHART_MAX_Y"];
                const auto picture = tulvar_test::DecodePng(png.string());
                ASSERT_TRUE(picture);

                // Across the line at a spot that only it covers: its colour over its width.
                int x = chart.XToPixel(3.0), y = chart.YToPixel(7.0), dx = 0, dy = 1;
                // The probe steps at right angles to the line. The curve runs level at y 7, so it
                // steps in y; the grid line at x 5 is upright, so it steps in x, at y 2.5, midway
                // between the grid lines at 0 and 5.
                if (grid) x = chart.XToPixel(5.0), y = chart.YToPixel(2.5), dx = 1, dy = 0;
                // A grid without a WIDTH and, outside GDI+, a curve whose style is above 15 are
                // expected one pixel wide; the other curves have their WIDTH of 5.
                const bool thin = grid || (style > 15 && !target.gdiPlus);
                const uint32_t colour = grid ? kGrid : kLine;
                const int inside = thin ? 0 : 1, outside = thin ? 2 : 4;
                for (int k = -inside; k <= inside; ++k)
                    EXPECT_EQ(picture->At(x + k * dx, y + k * dy), colour)
                        << "at " << k << ": 0x" << std::hex << picture->At(x + k * dx, y + k * dy);
                for (int k : {-outside, outside})
                    EXPECT_NE(picture->At(x + k * dx, y + k * dy), colour) << "at " << k;
            }
        }
    }
}

}  // namespace
