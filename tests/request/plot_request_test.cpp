// "plotImage" end to end through the real host: early stop, results written back, axis
// scaling with factors, failed exports, hostile numbers, and the request guard.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>

#include "chart/plot_chart_ctrl.h"
#include "request_harness.h"

namespace {

using namespace request_test;
using nlohmann::json;
namespace fs = std::filesystem;

// Sends whole requests through the harness and checks what comes back: the returned value, the
// keys written into the request tree, the files in the output folder, and the state left in the
// plug-in and its chart. Curve and TwoCurves build a small request with known data bounds; a test
// alters some keys, calls Plot and reads the written values by path. One plug-in serves the
// requests of a test, so settings and the chart can outlive a call, and some tests rely on that
// while others must undo it.
json Curve(std::initializer_list<std::pair<double, double>> points, json block = json::object()) {
    json list = json::array();
    for (const auto& [x, y] : points) list.push_back({{"X", x}, {"Y", y}});
    block["DATA"] = list;
    return block;
}

// Together the curves span x from 0 to 10 and y from 1 to 30, the numbers the range checks below
// start from. The second block has y from 5 to 12 and is the one moved to the second axis.
json TwoCurves() {
    return {{"PIC_WIDTH", 400}, {"PIC_HEIGHT", 300},
            {"DATA", {Curve({{0, 1}, {10, 30}}), Curve({{2, 5}, {8, 12}}, {{"PLOT_ID", "second"}})}}};
}

class PlotRequestTest : public testing::Test {
protected:
    tulvar_plugin& p() { return *harness.plugin; }
    // Valid only once a request has got past the early stop; before that m_pChart is null.
    CPlotChartCtrl& chart() { return *p().m_pChart; }
    bool Has(const std::string& path) { return harness.At(path) != nullptr; }
    // The path must exist, since At gives null for a missing one; use Has first where a key may be
    // absent.
    double Number(const std::string& path) { return harness.At(path)->get<double>(); }
    int Int(const std::string& path) { return harness.At(path)->get<int>(); }

    RequestHarness harness;
};

TEST_F(PlotRequestTest, APictureBelowSixteenPixelsStopsAfterResettingOnlyNewBp) {
    harness.tree() = {{"ONLY_NEW_BP", true}, {"PIC_WIDTH", 15}, {"DATA", {Curve({{0, 0}, {1, 1}})}}};
    PlotOutcome outcome = harness.Plot();
    EXPECT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.result.intValue(), 7) << "the result is untouched";
    EXPECT_EQ(*harness.At("ONLY_NEW_BP"), false);
    EXPECT_FALSE(Has("TOP"));
    EXPECT_FALSE(Has("DATA[0].RESULT"));
    EXPECT_EQ(p().m_pChart, nullptr);
    EXPECT_TRUE(fs::is_empty(harness.folder));

    // The small width was kept, so a request without the key stops as well.
    harness.tree() = {{"PIC_HEIGHT", 400}};
    outcome = harness.Plot();
    EXPECT_EQ(outcome.result.intValue(), 7);
    EXPECT_FALSE(Has("TOP"));
}

TEST_F(PlotRequestTest, TheResultsAreWrittenUnderThePrefixAndThePathReturned) {
    // The same request is read from the root and from inside a nested array, so each path has to
    // be built with the prefix.
    for (const std::string prefix : {"", "A.B[0]"}) {
        SCOPED_TRACE(prefix);
        const auto at = [&](const char* key) { return tulvar_plugin::JoinPath(prefix, key); };
        harness.tree() = json::object();
        if (prefix.empty())
            harness.tree() = TwoCurves();
        else
            harness.tree()["A"]["B"] = json::array({TwoCurves()});
        const PlotOutcome outcome = harness.Plot(prefix);
        ASSERT_TRUE(outcome.ran);
        ASSERT_EQ(outcome.result.kind(), Value::Kind::String);
        const std::string path = outcome.result.text();
        EXPECT_EQ(path, (harness.folder / "chart.png").string());
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(*harness.At(at("CHART_PATH")), path);
        EXPECT_EQ(*harness.At(at("ONLY_NEW_BP")), false);

        // The written geometry must agree with the chart's own plot area for the same picture. The
        // picture starts at 0, so TOP and LEFT equal their margins, while the other two are
        // measured back from 300 and 400.
        const platform::Rect plot = chart().MapPlotRect(platform::Rect{0, 0, 400, 300});
        EXPECT_EQ(Int(at("TOP")), plot.top);
        EXPECT_EQ(Int(at("BOTTOM")), plot.bottom);
        EXPECT_EQ(Int(at("LEFT")), plot.left);
        EXPECT_EQ(Int(at("RIGHT")), plot.right);
        EXPECT_EQ(Int(at("TOP_MARGIN")), plot.top);
        EXPECT_EQ(Int(at("LEFT_MARGIN")), plot.left);
        EXPECT_EQ(Int(at("BOTTOM_MARGIN")), 300 - plot.bottom);
        EXPECT_EQ(Int(at("RIGHT_MARGIN")), 400 - plot.right);
        EXPECT_LT(plot.left, plot.right);
        EXPECT_LT(plot.top, plot.bottom);

        // The lower y bound is 0 although the smallest y is 1. The upper bounds are tested with
        // "at least", as automatic scaling may go past the data.
        EXPECT_EQ(Number(at("CHART_MIN_X")), 0.0);
        EXPECT_GE(Number(at("CHART_MAX_X")), 10.0);
        EXPECT_EQ(Number(at("CHART_MIN_Y")), 0.0);
        EXPECT_GE(Number(at("CHART_MAX_Y")), 30.0);
        EXPECT_FALSE(Has(at("CHART_MIN_Y2")));
        EXPECT_EQ(*harness.At(at("DATA[1].RESULT")), (json{{"MIN_X", 2.0}, {"MIN_Y", 5.0}, {"MAX_X", 8.0}, {"MAX_Y", 12.0}}));
        EXPECT_TRUE(chart().Elements().empty()) << "the chart lets go of the request's elements";
    }
}

TEST_F(PlotRequestTest, TheResultsAreWrittenInTheirOrder) {
    // The second axis is switched on so that its two keys take part in the order.
    json description = TwoCurves();
    description["DATA"][1]["ALT_Y_AXIS"] = true;
    harness.tree() = {{"P", description}};
    harness.Plot("P");
    const std::vector<std::string> expected = {
        "P.ONLY_NEW_BP", "P.DATA[0].RESULT.MIN_X", "P.DATA[0].RESULT.MIN_Y", "P.DATA[0].RESULT.MAX_X",
        "P.DATA[0].RESULT.MAX_Y", "P.DATA[1].RESULT.MIN_X", "P.DATA[1].RESULT.MIN_Y", "P.DATA[1].RESULT.MAX_X",
        "P.DATA[1].RESULT.MAX_Y", "P.BAR_MAX_X", "P.BAR_MAX_Y", "P.TOP", "P.BOTTOM", "P.LEFT", "P.RIGHT", "P.TOP_MARGIN", "P.BOTTOM_MARGIN",
        "P.LEFT_MARGIN", "P.RIGHT_MARGIN", "P.CHART_MIN_X", "P.CHART_MAX_X", "P.CHART_MIN_Y", "P.CHART_MAX_Y",
        "P.CHART_MIN_Y2", "P.CHART_MAX_Y2", "P.CHART_PATH"};
    // Compares the full list, so an extra, missing or moved write fails. ONLY_NEW_BP comes first,
    // even before the curves are read, and CHART_PATH last, after the export.
    EXPECT_EQ(harness.writes, expected);
}

TEST_F(PlotRequestTest, TheSecondAxisRangeIsWrittenOnlyWhenAnElementUsesIt) {
    json description = TwoCurves();
    description["DATA"][1]["ALT_Y_AXIS"] = true;
    description["Y_SCALE_FACTOR"] = 2.0;
    harness.tree() = description;
    harness.Plot();
    ASSERT_TRUE(Has("CHART_MIN_Y2"));
    // In chart units: the block's points times the scale factor.
    EXPECT_LE(Number("CHART_MIN_Y2"), 10.0);
    EXPECT_GE(Number("CHART_MAX_Y2"), 24.0);
    // Unlike the first axes, whose ranges are divided by the scale factor, this range is written
    // as the chart holds it: y from 5 to 12 becomes 10 to 24 with the factor 2.
    EXPECT_EQ(Number("CHART_MAX_Y2"), chart().m_dFixMaxY2);

    // Without a second axis a value from earlier stays as it was.
    description = TwoCurves();
    description["CHART_MIN_Y2"] = -123.0;
    harness.tree() = description;
    harness.Plot();
    EXPECT_EQ(Number("CHART_MIN_Y2"), -123.0);
    EXPECT_FALSE(Has("CHART_MAX_Y2"));
}

// The requested bounds would cut the data, 5 to 6 in x against 0 to 10. Ranges that cover the data
// again show that they were dropped.
TEST_F(PlotRequestTest, ScaleTypeZeroIgnoresTheRequestedBounds) {
    json description = TwoCurves();
    description.update({{"SCALE_TYPE", 0}, {"CHART_MIN_X", 5.0}, {"CHART_MAX_X", 6.0}, {"CHART_MIN_Y", 3.0},
                        {"CHART_MAX_Y", 4.0}, {"CHART_STEP_X", 0.5}});
    harness.tree() = description;
    harness.Plot();
    EXPECT_EQ(Number("CHART_MIN_X"), 0.0);
    EXPECT_EQ(Number("CHART_MIN_Y"), 0.0);
    EXPECT_GE(Number("CHART_MAX_X"), 10.0);
    EXPECT_GE(Number("CHART_MAX_Y"), 30.0);
    EXPECT_TRUE(chart().m_bLogX);
}

TEST_F(PlotRequestTest, RequestedBoundsAreHonouredOtherwise) {
    json description = TwoCurves();
    description.update({{"CHART_MIN_X", -5.0}, {"CHART_MAX_X", 20.0}, {"CHART_MIN_Y", -10.0}, {"CHART_MAX_Y", 50.0},
                        {"CHART_STEP_X", 5.0}, {"CHART_STEP_Y", 10.0}});
    harness.tree() = description;
    harness.Plot();
    EXPECT_EQ(Number("CHART_MIN_X"), -5.0);
    EXPECT_EQ(Number("CHART_MAX_X"), 20.0);
    EXPECT_EQ(Number("CHART_MIN_Y"), -10.0);
    EXPECT_EQ(Number("CHART_MAX_Y"), 50.0);
    // From −5 to 20 in steps of 5 there are five intervals, hence six ticks with both ends
    // counted.
    EXPECT_EQ(chart().m_nXTicks, 6);
}

// The ranges written back are divided by the scale factor only: they are in data units times
// the unit correction factor, and the tick labels show data units.
TEST_F(PlotRequestTest, ScaleFactorsAreUndoneInTheRangesAndTheLabels) {
    json description = TwoCurves();
    description.update({{"X_SCALE_FACTOR", 2.0}, {"X_UNIT_KORR_FACTOR", 3.0}, {"X_FORMAT", "%.0f"}});
    harness.tree() = description;
    harness.Plot();
    // The x data runs from 0 to 10; in the chart from 0 to 60.
    EXPECT_EQ(Number("CHART_MIN_X"), 0.0);
    // A data value of 10 becomes 10 · 3 · 2 = 60 in the chart. Dividing by the scale factor 2
    // alone leaves 30, the label expected for the tick at 60.
    EXPECT_EQ(Number("CHART_MAX_X"), chart().m_dCurMaxX / 2.0);
    EXPECT_GE(chart().m_dCurMaxX, 60.0);
    EXPECT_EQ(chart().FormatTickLabel(AXIS_X, 60.0), "30");
    // The extents of a block are not divided: they stay in chart units.
    EXPECT_EQ(*harness.At("DATA[0].RESULT.MAX_X"), 60.0);

    description = TwoCurves();
    description.update({{"X_SCALE_FACTOR", 2.0}, {"CHART_MAX_X", 20.0}, {"CHART_STEP_X", 5.0}});
    harness.tree() = description;
    harness.Plot();
    // A requested bound takes the opposite way: 20 is multiplied by 2 for the chart and divided
    // again when it is written back.
    EXPECT_EQ(chart().m_dCurMaxX, 40.0);
    EXPECT_EQ(Number("CHART_MAX_X"), 20.0);
    EXPECT_EQ(Number("CHART_MIN_X"), 0.0) << "an absent bound still comes from the data";
}

// The three cases fail at different points: choosing the encoder, writing to the folder, and
// creating a picture of 100000 by 100000 pixels. The geometry must be there regardless, and an
// empty result together with the absent CHART_PATH tells the caller that there is no file.
TEST_F(PlotRequestTest, AFailedExportWritesTheGeometryButNoPath) {
    struct Case {
        const char* name;
        json settings;
        std::string outputBase;  // empty: the harness's folder
    };
    const Case cases[] = {
        {"no encoder of that name", {{"IMAGE_FORMAT", "jpg"}}, ""},
        {"folder that does not exist", json::object(), "/nonexistent/tulvar/chart"},
        {"picture too large to have", {{"PIC_WIDTH", 100000}, {"PIC_HEIGHT", 100000}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json description = TwoCurves();
        description.update(c.settings);
        harness.tree() = description;
        // Set in each pass because the session outlives the request; otherwise the nonexistent
        // folder would still be in force for the third case.
        harness.session->outputBase = c.outputBase.empty() ? (harness.folder / "chart").string() : c.outputBase;
        const PlotOutcome outcome = harness.Plot();
        EXPECT_TRUE(outcome.ran);
        EXPECT_EQ(outcome.result.kind(), Value::Kind::Empty);
        EXPECT_FALSE(Has("CHART_PATH"));
        EXPECT_TRUE(Has("TOP") && Has("RIGHT_MARGIN") && Has("CHART_MAX_Y"));
        EXPECT_TRUE(fs::is_empty(harness.folder));
    }
}

// Tries twelve paths with five values each, 60 requests in all. No particular picture is demanded,
// only that the request ends, writes its geometry, and returns either the path of an existing file
// or an empty result.
TEST_F(PlotRequestTest, NonFiniteNumbersGiveAPictureOrACleanFailure) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {nan, 1e308, -1e308, INFINITY, -INFINITY};
    const char* paths[] = {"DATA[0].DATA[1].X", "DATA[0].DATA[0].Y", "DATA[1].X_UNIT_KORR_FACTOR",
                           "DATA[1].Y_SCALE_FACTOR", "X_SCALE_FACTOR", "Y_UNIT_KORR_FACTOR", "CHART_MIN_X",
                           "CHART_MAX_Y", "CHART_STEP_X", "LINEWIDTH_FACTOR", "LINEWIDTH_MIN", "FONTSIZE_FACTOR"};
    for (const char* path : paths) {
        for (double value : values) {
            SCOPED_TRACE(std::string(path) + " = " + std::to_string(value));
            harness.tree() = TwoCurves();
            // 1e308 · 10 exceeds the largest double, about 1.8e308, so a finite input turns
            // infinite only after scaling.
            harness.tree()["Y_SCALE_FACTOR"] = 10.0;  // so that 1e308 overflows in the chart
            harness.doubles = {{path, value}};
            const PlotOutcome outcome = harness.Plot();
            ASSERT_TRUE(outcome.ran);
            EXPECT_TRUE(Has("TOP") && Has("CHART_MAX_Y"));
            if (outcome.result.kind() == Value::Kind::String) {
                EXPECT_TRUE(fs::exists(outcome.result.text()));
            } else {
                EXPECT_EQ(outcome.result.kind(), Value::Kind::Empty);
            }
            // Settings can survive a request, as the small width does above, so a reset keeps one
            // value from influencing the next.
            p().reset(nullptr, nullptr);
        }
    }
}

// LABEL_X is two characters too long and LABEL_Y exactly fits, which covers both sides of the
// limit of 2047. The overlong format and PLOT_ID have no value check of their own; they only must
// not stop the picture from being made.
TEST_F(PlotRequestTest, LongTextsAreCutToTheTextBuffer) {
    const std::string longest(2047, 'x');
    json description = TwoCurves();
    description.update({{"LABEL_X", longest + "yz"}, {"LABEL_Y", longest}, {"FONTNAME_TEXT", longest},
                        {"X_FORMAT", longest}});
    description["DATA"][0]["PLOT_ID"] = longest + "yz";
    harness.tree() = description;
    const PlotOutcome outcome = harness.Plot();
    ASSERT_EQ(outcome.result.kind(), Value::Kind::String);
    EXPECT_EQ(chart().m_strLabelX, longest);
    EXPECT_EQ(chart().m_strLabelY, longest);
    EXPECT_EQ(p().m_strFontNameText, longest);
    // The plug-in keeps the long name, but a LOGFONT face name has room for 31 characters and the
    // terminator.
    EXPECT_EQ(p().m_fontText->GetLogFont().FaceName().size(), 31u);
}

struct Thrown {
    const char* name;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*raise)();
};

// The int is not derived from std::exception, so a handler for that type alone would let it
// through.
const Thrown kThrown[] = {
    {"runtime_error", [] { throw std::runtime_error("host failure"); }},
    {"bad_alloc", [] { throw std::bad_alloc(); }},
    {"int", [] { throw 42; }},
};

// The paths lie at different stages of a request, from the first flag to the axis bounds, so the
// exception strikes both before and after the chart has elements.
TEST_F(PlotRequestTest, AGetterThatThrowsClearsTheResultAndLeavesAUsablePlugIn) {
    const char* paths[] = {"ONLY_NEW_BP", "PIC_HEIGHT", "IMAGE_FORMAT", "GRID.R", "LABEL_X", "DATA",
                           "DATA[1].DATA[1].Y", "CHART_MAX_Y"};
    for (const Thrown& thrown : kThrown) {
        for (const char* path : paths) {
            SCOPED_TRACE(std::string(thrown.name) + " at " + path);
            harness.tree() = TwoCurves();
            // Captures the loop variables by reference, so the hook must not outlive this pass.
            harness.hook = [&](const char* asked) {
                if (std::string(asked) == path) thrown.raise();
            };
            PlotOutcome outcome = harness.Plot();
            EXPECT_TRUE(outcome.ran);
            EXPECT_EQ(outcome.result.kind(), Value::Kind::Empty);
            EXPECT_FALSE(Has("CHART_PATH"));
            // An exception early in the very first request can leave the plug-in without a chart.
            if (p().m_pChart) {
                EXPECT_TRUE(chart().Elements().empty());
            }

            // The same plug-in, now without the hook, must complete an ordinary request, so
            // nothing half done may remain from the failed one.
            harness.hook = nullptr;
            harness.tree() = TwoCurves();
            outcome = harness.Plot();
            ASSERT_EQ(outcome.result.kind(), Value::Kind::String);
            EXPECT_TRUE(Has("CHART_PATH"));
        }
    }
}

}  // namespace
