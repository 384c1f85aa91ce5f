// The "DATA" reader: one polyline element per block, points as given, extents written back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "request_harness.h"

namespace {

using namespace request_test;
using nlohmann::json;

// Checks how ReadDefaultCurves turns the blocks under P.DATA into chart elements and writes their
// extents back into the tree. Points and Expected take the same pair lists, one giving JSON input
// and the other the points to compare with. The reader is called directly, so SetUp first supplies
// the chart and the factors a request would otherwise set. Read then replaces the tree and fills
// curves, and Result fetches what was written back.
json Points(std::initializer_list<std::pair<double, double>> points) {
    json list = json::array();
    for (const auto& [x, y] : points) list.push_back({{"X", x}, {"Y", y}});
    return list;
}

std::vector<CPlotPoint> Expected(std::initializer_list<std::pair<double, double>> points) {
    std::vector<CPlotPoint> list;
    for (const auto& [x, y] : points) list.push_back({x, y});
    return list;
}

class DefaultCurvesTest : public testing::Test {
protected:
    void SetUp() override {
        p().m_pChart = new CPlotChartCtrl();  // owned by the plug-in from here on
        // A block without factors of its own falls back to these, so 1 leaves its points as given.
        p().m_dXUnitKorrFactor = p().m_dYUnitKorrFactor = 1.0;
        p().m_dXScaleFactor = p().m_dYScaleFactor = 1.0;
    }
    tulvar_plugin& p() { return *harness.plugin; }
    const CPlotChartCtrl& chart() { return *p().m_pChart; }

    void Read(const json& blocks) {
        harness.tree() = {{"P", {{"DATA", blocks}}}};
        p().ReadDefaultCurves("P", curves);
    }
    // Dereferences without a check, so it may only be called for a block that Read has processed.
    json Result(int block) { return *harness.At("P.DATA[" + std::to_string(block) + "].RESULT"); }

    RequestHarness harness;
    // The chart points at these elements, so growing the vector after Read would leave it with
    // stale addresses.
    std::vector<CPointCurve> curves;
};

TEST_F(DefaultCurvesTest, EveryBlockBecomesAnElementOfTheChartUnderItsName) {
    Read({{{"DATA", Points({{0, 0}, {1, 1}})}},
          {{"PLOT_ID", "mine"}, {"DATA", Points({{0, 0}})}},
          json::object(),  // no points: still an element, with the empty extents
          {{"DATA", Points({{5, 5}})}}});
    ASSERT_EQ(curves.size(), 4u);
    // The number is the block's position: "mine" uses up 001, and the next block is 002.
    const char* names[] = {"20_DEFAULT000", "mine", "20_DEFAULT002", "20_DEFAULT003"};
    for (std::size_t i = 0; i < curves.size(); ++i) {
        EXPECT_EQ(curves[i].m_strName, names[i]);
        EXPECT_EQ(chart().GetElement(names[i]), &curves[i]) << "the chart holds the request's element, not a copy";
    }
    EXPECT_TRUE(curves[2].m_points.empty());
    EXPECT_EQ(Result(2), (json{{"MIN_X", 0.0}, {"MIN_Y", 0.0}, {"MAX_X", 1.0}, {"MAX_Y", 1.0}}));
}

TEST_F(DefaultCurvesTest, PointsKeepTheirOrderAndAreMultipliedByTheBlockFactors) {
    Read({{{"DATA", Points({{3, 1}, {1, 2}, {2, 0}})}},
          {{"X_UNIT_KORR_FACTOR", 1000}, {"X_SCALE_FACTOR", 1}, {"Y_SCALE_FACTOR", 2},
           {"DATA", Points({{1, 1}, {2, 3}})}}});
    EXPECT_EQ(curves[0].m_points, Expected({{3, 1}, {1, 2}, {2, 0}}));
    // X is multiplied by 1000 * 1, Y by the chart-wide 1 times the block's 2, so (2,3) becomes
    // (2000,6).
    EXPECT_EQ(curves[1].m_points, Expected({{1000, 2}, {2000, 6}}));
    EXPECT_EQ(Result(1), (json{{"MIN_X", 1000.0}, {"MIN_Y", 2.0}, {"MAX_X", 2000.0}, {"MAX_Y", 6.0}}));
}

TEST_F(DefaultCurvesTest, AMissingCoordinateKeepsTheOneReadBeforeIt) {
    Read({{{"DATA", json::array({{{"Y", 4}}, {{"X", 2}, {"Y", 5}}, {{"X", 3}}, json::object()})}},
          {{"DATA", json::array({{{"Y", 7}}, json::object()})}}});
    // Reading starts from (0,0), so a lone Y of 4 gives (0,4); a lone X of 3 after (2,5) gives
    // (3,5), and an empty item repeats that.
    EXPECT_EQ(curves[0].m_points, Expected({{0, 4}, {2, 5}, {3, 5}, {3, 5}}));
    EXPECT_EQ(curves[1].m_points, Expected({{3, 7}, {3, 7}})) << "the next block carries on from the last point read";
}

TEST_F(DefaultCurvesTest, ACurveWithoutExtentsStillGetsItsPointsAndResult) {
    Read({{{"CALC_EXTENDS", false}, {"DATA", Points({{1, 1}, {4, 8}})}}});
    EXPECT_EQ(curves[0].m_points.size(), 2u);
    // RESULT is still written but holds zeros, unlike the 0 to 1 range of an empty curve.
    EXPECT_EQ(Result(0), (json{{"MIN_X", 0.0}, {"MIN_Y", 0.0}, {"MAX_X", 0.0}, {"MAX_Y", 0.0}}));
}

TEST_F(DefaultCurvesTest, NonFinitePointsGoInAsRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    harness.doubles = {{"P.DATA[0].DATA[1].X", nan}, {"P.DATA[0].DATA[2].Y", 1e308}, {"P.DATA[0].DATA[3].Y", -1e308}};
    Read({{{"Y_SCALE_FACTOR", 10}, {"DATA", Points({{1, 1}, {0, 2}, {3, 0}, {4, 0}})}}});
    ASSERT_EQ(curves[0].m_points.size(), 4u);
    EXPECT_TRUE(std::isnan(curves[0].m_points[1].x));
    // 1e308 * 10 exceeds the range of a double and becomes infinity.
    EXPECT_EQ(curves[0].m_points[2].y, INFINITY);
    EXPECT_EQ(curves[0].m_points[3].y, -INFINITY);
}

}  // namespace
