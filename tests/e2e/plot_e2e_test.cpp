// The real module end to end: loaded with dlopen by the real host, and run by tulvar-plot.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chart/plot_chart_ctrl.h"
#include "host/document.h"
#include "host/host_context.h"
#include "host/json_io.h"
#include "host/plugin_loader.h"
#include "host/tree_path.h"
#include "host/value.h"
#include "host/value_ref.h"
#include "tests/encoders/image_decoders.h"
#include "tests/support/command_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A scratch directory that lives exactly as long as the object. The process id and the test's name
// go into its path, so test processes running side by side don't share one.
class Folder {
public:
    Folder() {
        // GoogleTest gives a null test info outside a running test, so a Folder may be built as a
        // local of a test or a member of its fixture, but not as a global.
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path() / ("tulvar_e2e_" + std::to_string(getpid()) + "_" + test->name());
        // A process that died earlier may have had the same id; what it left is cleared so that an
        // old picture can't satisfy a check.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~Folder() {
        // The overload with an error code doesn't throw on a file-system error, and an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// These follow from the R, G and B of the description below: 200 is 0xC8 and 60 is 0x3C, so 0, 0,
// 200 gives 0x0000C8 and 200, 60, 0 gives 0xC83C00.
constexpr uint32_t kBlue = 0x0000C8;   // 0x00RRGGBB as decoded
constexpr uint32_t kOrange = 0xC83C00;

// Two polylines in one-pixel pens on a white background without a grid, so that every pixel
// of their colours is theirs; no point lies on an axis line, which is drawn over them.
json TwoCurveDescription() {
    // The tests repeat the size, the colours and the extremes of these points as literals, so a
    // change here has to be carried into them.
    return json::parse(R"({
        "PIC_WIDTH": 500, "PIC_HEIGHT": 400, "GRID": { "HIDDEN": true },
        "DATA": [
            { "R": 0, "G": 0, "B": 200, "WIDTH": 1,
              "DATA": [ {"X": 0.5, "Y": 2}, {"X": 3, "Y": 9}, {"X": 6, "Y": 4}, {"X": 10, "Y": 7} ] },
            { "PLOT_ID": "20_DEFAULT001", "R": 200, "G": 60, "B": 0, "WIDTH": 1,
              "DATA": [ {"X": 1, "Y": 1}, {"X": 5, "Y": 6}, {"X": 9, "Y": 2} ] }
        ]
    })");
}

// Lets unique_ptr give the plug-in back through its own release(1) instead of a delete in this
// executable, as the object comes from the module's Create().
struct Released {
    template <class T>
    void operator()(T* object) const { object->release(1); }
};

// Runs one request in process, then checks it in three steps: the values written to the tree, a
// second chart rebuilt from them, and the decoded pixels at the places that chart computes.
TEST(PlotThroughTheModuleTest, TwoDefaultCurvesLandWhereTheChartMapsTheirPoints) {
    const Folder folder;
    auto loaded = tulvar_host::PluginModule::Load(TULVAR_PLUGIN_MODULE);
    // The variant holds either the module or an error text. The message is evaluated on failure
    // alone, so std::get<std::string> isn't reached after a good load.
    ASSERT_TRUE(std::holds_alternative<tulvar_host::PluginModule>(loaded)) << std::get<std::string>(loaded);
    auto& module = std::get<tulvar_host::PluginModule>(loaded);

    const auto session = std::make_shared<tulvar_host::HostSession>();
    session->tree = TwoCurveDescription();
    session->outputBase = (folder.path() / "curves").string();
    // Declared outside the block because the plug-in is released at the block's end, while result
    // and session are read after it. The module, declared further out still, outlives the plug-in
    // whose code it holds.
    tulvar_host::Value result;
    {
        const std::unique_ptr<BNB_PLUGIN::idyn_plugin, Released> plugin(module.Create());
        ASSERT_NE(plugin, nullptr);
        plugin->start(new tulvar_host::HostContext(session));
        plugin->registerBaseFunctions();
        plugin->registerFunctions();
        plugin->init();
        // The request takes one container argument whose item 0 is the prefix of its keys in the
        // tree. It is empty here, and the checks below find the keys at the root.
        tulvar_host::Value arguments, prefix;
        arguments.makeContainer(0);
        prefix.setString("", -1);
        arguments.setItem(0, &prefix);
        tulvar_host::ValueRef resultRef, argumentRef(arguments);
        ASSERT_TRUE(plugin->call(session->keys.getKeyId("plotImage"), &resultRef, &argumentRef));
        result = resultRef.value();
        plugin->exit();
    }

    const json tree = session->tree.ToJson();
    const std::string path = (folder.path() / "curves.png").string();
    ASSERT_EQ(result.kind(), tulvar_host::Value::Kind::String);
    EXPECT_EQ(result.text(), path);
    EXPECT_EQ(tree["CHART_PATH"], path);
    // Each curve gets its own extremes, not those of the whole chart: the first runs over x 0.5 to
    // 10 and y 2 to 9.
    EXPECT_EQ(tree["DATA"][0]["RESULT"], (json{{"MIN_X", 0.5}, {"MIN_Y", 2.0}, {"MAX_X", 10.0}, {"MAX_Y", 9.0}}));
    EXPECT_EQ(tree["DATA"][1]["RESULT"], (json{{"MIN_X", 1.0}, {"MIN_Y", 1.0}, {"MAX_X", 9.0}, {"MAX_Y", 6.0}}));

    // A chart with the written rectangle and ranges maps the points as the plug-in's did.
    CPlotChartCtrl chart;
    chart.m_rcPlot = platform::Rect{tree["LEFT"], tree["TOP"], tree["RIGHT"], tree["BOTTOM"]};
    chart.m_dCurMinX = tree["CHART_MIN_X"];
    chart.m_dCurMaxX = tree["CHART_MAX_X"];
    chart.m_dCurMinY = tree["CHART_MIN_Y"];
    chart.m_dCurMaxY = tree["CHART_MAX_Y"];
    // The right and bottom margins count from the picture's far edges, so a plot rectangle ending
    // at y = 360 would have a bottom margin of 400 - 360 = 40.
    EXPECT_EQ(tree["BOTTOM_MARGIN"], 400 - chart.m_rcPlot.bottom);
    EXPECT_EQ(tree["RIGHT_MARGIN"], 500 - chart.m_rcPlot.right);
    // The ranges may be rounded outwards, hence inequalities. They must hold both curves, and x
    // must reach down to 0 although the smallest x is 0.5.
    EXPECT_LE(chart.m_dCurMinX, 0.0);
    EXPECT_GE(chart.m_dCurMaxX, 10.0);
    EXPECT_LE(chart.m_dCurMinY, 1.0);
    EXPECT_GE(chart.m_dCurMaxY, 9.0);

    const auto picture = tulvar_test::DecodePng(path);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 500);
    ASSERT_EQ(picture->height, 400);
    // Searches the 3 x 3 pixels around a place, clipped to the picture. The colour has to match
    // exactly, so a blended pixel doesn't count.
    const auto colourNear = [&](int x, int y, uint32_t colour) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && py >= 0 && px < picture->width && py < picture->height && picture->At(px, py) == colour)
                    return true;
            }
        return false;
    };
    for (const auto& [block, colour] : {std::pair{0, kBlue}, std::pair{1, kOrange}}) {
        for (const json& point : tree["DATA"][block]["DATA"]) {
            const int x = chart.XToPixel(point["X"]);
            const int y = chart.YToPixel(point["Y"]);
            // The last pixel of a one-pixel line is left out, so a neighbour may be the one set.
            EXPECT_TRUE(colourNear(x, y, colour)) << "block " << block << " point " << point << " at " << x << "," << y;
        }
    }
    // Half-way along the first segment of the first curve as well.
    const int midX = (chart.XToPixel(0.5) + chart.XToPixel(3.0)) / 2;
    // The mean is taken in pixels, at about (1.75, 5.5) in data units. Halving may drop half a
    // pixel, which the 3 x 3 search absorbs.
    const int midY = (chart.YToPixel(2.0) + chart.YToPixel(9.0)) / 2;
    EXPECT_TRUE(colourNear(midX, midY, kBlue));
    // At x = 8 the curves pass through y = 5.5 and y = 3, well below 9.
    EXPECT_EQ(picture->At(chart.XToPixel(8.0), chart.YToPixel(9.0)), 0xFFFFFFu) << "away from the curves: background";
}

// tulvar-plot as a user runs it.
class PlotCommandTest : public testing::Test {
protected:
    using Outcome = test_support::CommandOutcome;

    Outcome Run(const std::vector<std::string>& arguments) {
        return test_support::RunCommand(TULVAR_PLOT_PATH, arguments, folder.path());
    }

    fs::path Description() {
        const fs::path path = folder.path() / "description.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a command reads it.
        std::ofstream(path) << TwoCurveDescription().dump();
        return path;
    }

    Folder folder;
};

TEST_F(PlotCommandTest, FormatRendersEveryRasterFormatUnderItsExtension) {
    const fs::path description = Description();
    for (const std::string format : {"png", "jpeg", "gif", "tiff", "bmp"}) {
        SCOPED_TRACE(format);
        // A base of its own for each format keeps one pass from finding the picture of another.
        const fs::path base = folder.path() / ("chart_" + format);
        const Outcome outcome = Run({description, "-o", base, "--format", format});
        const std::string written = base.string() + "." + format;
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // Standard output is the path and a newline and nothing else, so a script can take it as
        // it stands.
        EXPECT_EQ(outcome.out, written + "\n");
        const auto picture = tulvar_test::Decode("image/" + format, written);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 500);
        EXPECT_EQ(picture->height, 400);
    }
}

TEST_F(PlotCommandTest, AFailedExportIsReportedAndAnUnsafeFormatRendersPng) {
    const fs::path description = Description();
    // The raster name used above is "jpeg"; "jpg" ends in status 2, with the reason on the error
    // stream and no path on standard output.
    Outcome outcome = Run({description, "-o", folder.path() / "failed", "--format", "jpg"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("wrote no file"), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(folder.path() / "failed.jpg"));

    // A format holding path characters falls back to PNG and doesn't become part of the file name.
    outcome = Run({description, "-o", folder.path() / "safe", "--format", "../escape"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, (folder.path() / "safe.png").string() + "\n");
}

TEST_F(PlotCommandTest, TreeOutHoldsEverythingTheRequestWrote) {
    const fs::path description = Description();
    const fs::path treeOut = folder.path() / "tree.json";
    for (const std::string prefix : {"", "REQUEST.PLOT"}) {
        SCOPED_TRACE(prefix);
        // Keys are looked up in full, as in "REQUEST.PLOT." + "CHART_PATH"; without a prefix there
        // is no leading dot.
        const std::string at = prefix.empty() ? "" : prefix + ".";
        const Outcome outcome =
            Run({description, "-o", folder.path() / "tree", "--prefix", prefix, "--format", "bmp", "--tree-out", treeOut});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        auto read = tulvar_host::ReadDescriptionFile(treeOut.string());
        ASSERT_TRUE(std::holds_alternative<tulvar_host::Document>(read));
        const json tree = std::get<tulvar_host::Document>(read).ToJson();
        // A deque keeps its elements in place when it grows at the end, so the pointers that
        // value() returns stay valid; a vector could move them.
        std::deque<json> found;
        const auto value = [&](const std::string& key) -> const json* {
            auto item = std::get<tulvar_host::Document>(read).JsonAt(at + key);
            return item ? &found.emplace_back(std::move(*item)) : nullptr;
        };
        ASSERT_NE(value("CHART_PATH"), nullptr);
        EXPECT_EQ(*value("CHART_PATH"), (folder.path() / "tree.bmp").string());
        // Neither this key nor ONLY_NEW_BP stands in the description: the format comes from the
        // command line, and the tree file must show both.
        EXPECT_EQ(*value("IMAGE_FORMAT"), "bmp");
        EXPECT_EQ(*value("ONLY_NEW_BP"), false);
        for (const char* key : {"TOP", "BOTTOM", "LEFT", "RIGHT", "TOP_MARGIN", "BOTTOM_MARGIN", "LEFT_MARGIN",
                                "RIGHT_MARGIN", "CHART_MIN_X", "CHART_MAX_X", "CHART_MIN_Y", "CHART_MAX_Y",
                                "DATA[0].RESULT.MIN_X", "DATA[1].RESULT.MAX_Y"})
            EXPECT_NE(value(key), nullptr) << key;
        EXPECT_EQ(*value("DATA[1].RESULT.MAX_Y"), 6.0);
    }
}

}  // namespace
