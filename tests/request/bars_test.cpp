// The "BAR_DATA" reader in both passes: extents and the stored maxima after the measure pass,
// pixel widths and shifts converted through the chart's mapping in the build pass.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "request_harness.h"

namespace {

using namespace request_test;
using nlohmann::json;
using Points = std::vector<std::pair<double, double>>;

// Appending to an explicit array keeps "DATA" a list even when there is just one bar.
json Bars(std::initializer_list<json> bars) {
    json list = json::array();
    for (const json& bar : bars) list.push_back(bar);
    return {{"DATA", list}};
}

class BarsTest : public testing::Test {
protected:
    void SetUp() override {
        p().m_pChart = new CPlotChartCtrl();  // owned by the plug-in from here on
        p().m_dXUnitKorrFactor = p().m_dYUnitKorrFactor = 1.0;
        p().m_dXScaleFactor = p().m_dYScaleFactor = 1.0;
        p().m_nPicWidth = 800;
        // x = 0 .. 10 over pixels 0 .. 500 of the picture: D = 500 for a largest bar at 10.
        MapX(0, 500, 0.0, 10.0);
    }
    // `bars` is destroyed before the plug-in's chart, which still refers to its elements, so the
    // chart is emptied first.
    void TearDown() override { chart().RemoveAllElements(); }
    tulvar_plugin& p() { return *harness.plugin; }
    CPlotChartCtrl& chart() { return *p().m_pChart; }
    // Sets the plot rectangle and the current x range directly, so the build pass can convert
    // without a layout having run. With 0 to 500 and 0 to 10, x = 5 lies at pixel 250.
    void MapX(int left, int right, double min, double max) {
        chart().m_rcPlot = platform::Rect{left, 0, right, 300};
        chart().m_dCurMinX = min;
        chart().m_dCurMaxX = max;
    }

    // Writes a fresh tree and runs the first pass. Any chart factor must be set before this call.
    void Measure(const json& blocks) {
        harness.tree() = {{"P", {{"BAR_DATA", blocks}}}};
        p().ReadBars("P", bars, true);
    }
    // Works on the tree and the blocks the measure pass left, with the stored maxima among them,
    // so `Measure` has to run first. The mapping must be set by then too.
    void Build() { p().ReadBars("P", bars, false); }
    double Stored(const char* key) { return harness.At(std::string("P.") + key)->get<double>(); }
    static Points PointsOf(const CClosedPolygon& polygon) {
        Points list;
        for (const CPlotPoint& point : polygon.m_points) list.emplace_back(point.x, point.y);
        return list;
    }

    RequestHarness harness;
    std::vector<CClosedPolygon> bars;
};

TEST_F(BarsTest, TheMeasurePassSetsRunningExtentsAndStoresTheMaxima) {
    // The second block raises x from 3 to 5, but its height of -7 leaves y at 6. The third block's
    // own bar reaches only (3, 2), yet the block reports 5 and 6 because the maxima keep running.
    // The last block has no "DATA" and still gets an element with the same extents.
    Measure({Bars({{{"X", 1}, {"Y", 4}}, {{"X", 2}, {"Y", 6}}, {{"X", 3}, {"Y", 5}}}),
             Bars({{{"X", 5}, {"Y", -7}}}),
             Bars({{{"X", 3}, {"Y", 2}}}),
             json::object()});
    ASSERT_EQ(bars.size(), 4u);
    struct Extents {
        double minX, maxX, minY, maxY;
    };
    // The maxima run over the blocks in order; a negative height does not raise them.
    const Extents expected[] = {{0, 3, 0, 6}, {0, 5, 0, 6}, {0, 5, 0, 6}, {0, 5, 0, 6}};
    const char* names[] = {"15_BAR000", "15_BAR001", "15_BAR002", "15_BAR003"};
    for (std::size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Each block is found under its generated name and is the vector's own element, not a
        // copy.
        EXPECT_EQ(chart().GetElement(names[i]), &bars[i]);
        EXPECT_TRUE(bars[i].m_points.empty()) << "no points before the layout";
        EXPECT_TRUE(bars[i].m_bFill);
        EXPECT_EQ(bars[i].MinX(), expected[i].minX);
        EXPECT_EQ(bars[i].MaxX(), expected[i].maxX);
        EXPECT_EQ(bars[i].MinY(), expected[i].minY);
        EXPECT_EQ(bars[i].MaxY(), expected[i].maxY);
    }
    EXPECT_EQ(Stored("BAR_MAX_X"), 5.0);
    EXPECT_EQ(Stored("BAR_MAX_Y"), 6.0);

    // The chart-wide factors apply; a block's own do not.
    chart().RemoveAllElements();
    // Here 3 × 2 = 6 and 6 × 10 = 60. The factor 7 written beside the bar's values has no effect,
    // as it would give 21 or 42 for x.
    harness.tree() = {{"P", {{"BAR_DATA", {Bars({{{"X", 3}, {"Y", 6}, {"X_UNIT_KORR_FACTOR", 7}}})}}}}};
    p().m_dXUnitKorrFactor = 2.0;
    p().m_dYScaleFactor = 10.0;
    p().ReadBars("P", bars, true);
    EXPECT_EQ(bars[0].MaxX(), 6.0);
    EXPECT_EQ(bars[0].MaxY(), 60.0);
    EXPECT_EQ(Stored("BAR_MAX_X"), 3.0) << "stored in the description's units";
}

TEST_F(BarsTest, WithoutBarsTheMaximaAreStillWrittenAsZero) {
    // The plot exists but has no "BAR_DATA" at all, and both maxima can still be read back as
    // numbers.
    harness.tree() = {{"P", json::object()}};
    p().ReadBars("P", bars, true);
    EXPECT_TRUE(bars.empty());
    EXPECT_EQ(Stored("BAR_MAX_X"), 0.0);
    EXPECT_EQ(Stored("BAR_MAX_Y"), 0.0);
}

TEST_F(BarsTest, TheBuildPassConvertsPixelsThroughTheLargestBarsDeviceX) {
    // Sides are the bar's x plus its shift, minus and plus half its width, all in units. A width
    // of 10 pixels is 0.2 and a shift of 10 is 0.2, so the bar at 5 is centred on 5.2 and runs
    // from 5.1 to 5.3. For 810 pixels, 40.5 × 0.02 = 0.81 gives 4.595 to 5.405; a width cut to
    // whole pixels would give 4.6 instead. With the factor 2, the sides 4.6 and 5.4 become 9.2 and
    // 10.8.
    struct Case {
        const char* what;
        int picWidth;
        double xUnitFactor;
        json bar;
        Points expected;  // bottom-left, top-left, top-right, bottom-right
    };
    // The largest bar stands at 10; D = 500, so a pixel is 10 / 500 = 0.02 units.
    const Case cases[] = {
        {"5 % of 800 pixels is 40 pixels, 0.8 units", 800, 1.0, {{"X", 5}, {"Y", 2}},
         {{4.6, 0}, {4.6, 2}, {5.4, 2}, {5.4, 0}}},
        {"5 % of 810 pixels is 40.5 pixels, not 40", 810, 1.0, {{"X", 5}, {"Y", 2}},
         {{4.595, 0}, {4.595, 2}, {5.405, 2}, {5.405, 0}}},
        {"a width and a shift in pixels", 800, 1.0, {{"X", 5}, {"Y", 2}, {"WIDTH", 10}, {"OFFSET", 10}},
         {{5.1, 0}, {5.1, 2}, {5.3, 2}, {5.3, 0}}},
        {"a shift to the left, and a bar downwards", 800, 1.0, {{"X", 5}, {"Y", -3}, {"WIDTH", 10}, {"OFFSET", -10}},
         {{4.7, 0}, {4.7, -3}, {4.9, -3}, {4.9, 0}}},
        // D is the device x of 2 × 10; the sides are multiplied after the conversion.
        {"the x factor applies after the conversion", 800, 2.0, {{"X", 5}, {"Y", 2}},
         {{9.2, 0}, {9.2, 2}, {10.8, 2}, {10.8, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p().m_nPicWidth = c.picWidth;
        p().m_dXUnitKorrFactor = c.xUnitFactor;
        // The range grows with the factor, so the largest bar, now at 20, still maps to pixel 500
        // and D stays the same.
        MapX(0, 500, 0.0, 10.0 * c.xUnitFactor);
        // The previous case's blocks leave the chart before `Measure` fills `bars` again.
        chart().RemoveAllElements();
        // The second bar fixes the largest x at 10 in every case, and its width of 0 keeps it a
        // plain line. The array is spelled out so that a single block is still a list of blocks.
        Measure(json::array({Bars({c.bar, {{"X", 10}, {"Y", 1}, {"WIDTH", 0}}})}));
        Build();
        // Two bars with four corners each. The check also guards the indexing below.
        ASSERT_EQ(bars[0].m_points.size(), 8u);
        const Points points = PointsOf(bars[0]);
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            // The x values go through a division by D and need a small tolerance; the heights do
            // not pass through the pixel conversion.
            EXPECT_NEAR(points[k].first, c.expected[k].first, 1e-12) << k;
            EXPECT_DOUBLE_EQ(points[k].second, c.expected[k].second) << k;
        }
        // The zero-width bar at 10 closes the polygon; its corners all lie at x = 10.
        EXPECT_NEAR(points[4].first, 10.0 * c.xUnitFactor, 1e-12);
    }
}

TEST_F(BarsTest, TheBuildPassWidensTheExtentsToTheBarSides) {
    // Neither bar has a width, so the default of 5 % of 800 pixels applies: 40 pixels, or 0.8
    // units. The bar at 10 thus reaches 10.4. The left side of the other, 4.6, does not move the
    // lower end away from 0, while its height of -3 lowers the y extent, which the measure pass
    // does not do.
    Measure(json::array({Bars({{{"X", 5}, {"Y", -3}}, {{"X", 10}, {"Y", 2}}})}));
    Build();
    EXPECT_DOUBLE_EQ(bars[0].MinX(), 0.0);
    EXPECT_DOUBLE_EQ(bars[0].MaxX(), 10.4);
    EXPECT_DOUBLE_EQ(bars[0].MinY(), -3.0);
    EXPECT_DOUBLE_EQ(bars[0].MaxY(), 2.0);
}

TEST_F(BarsTest, WithoutAPositiveDeviceXNoBlockGetsBars) {
    struct Case {
        const char* what;
        int left;
        double min;
        json bar;
    };
    // The right edge stays at pixel 500 for x = 10. With the left edge at -200, x = 2 lies at -200
    // + 0.2 × 700 = -60. A bar at -3 does not raise the running maximum, which stays 0 and maps to
    // pixel 0.
    const Case cases[] = {
        {"the largest bar maps to pixel 0", 0, 0.0, {{"X", 0}, {"Y", 4}}},
        {"the largest bar maps left of the picture", -200, 0.0, {{"X", 2}, {"Y", 4}}},
        {"every bar lies left of 0, whose device x is 0", 0, 0.0, {{"X", -3}, {"Y", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapX(c.left, 500, c.min, 10.0);
        chart().RemoveAllElements();
        // The same bar in two blocks, to show that the condition holds for each block and not just
        // the first.
        Measure({Bars({c.bar}), Bars({c.bar})});
        Build();
        for (const CClosedPolygon& block : bars) {
            // Without a positive D there is no pixel size to convert with, so the blocks stay as
            // the measure pass left them, without points.
            EXPECT_TRUE(block.m_points.empty());
            EXPECT_EQ(chart().GetElement(block.m_strName), &block) << "the blocks stay in the chart";
        }
    }
}

}  // namespace
