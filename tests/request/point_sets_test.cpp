// The "POINTS_DATA" reader: marker shapes by name, marker size from the line width, points
// through the block's factors, and the blocks that are left out.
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

// Calls ReadPointSets directly on a chart the fixture creates itself, with the chart-wide factors
// set to 1 so that only a block's own factors change its points. The reader fills one set per
// block, and the chart refers to the sets by name without owning them. For that reason the chart
// must let go of its elements before the vector is refilled or destroyed, which Read and TearDown
// take care of.
class PointSetsTest : public testing::Test {
protected:
    void SetUp() override {
        p().m_pChart = new CPlotChartCtrl();  // owned by the plug-in from here on
        p().m_dXUnitKorrFactor = p().m_dYUnitKorrFactor = 1.0;
        p().m_dXScaleFactor = p().m_dYScaleFactor = 1.0;
    }
    void TearDown() override { chart().RemoveAllElements(); }
    tulvar_plugin& p() { return *harness.plugin; }
    CPlotChartCtrl& chart() { return *p().m_pChart; }

    void Read(const json& blocks) {
        // Comes before the read, as refilling the vector may move or destroy the sets the chart
        // still points to.
        chart().RemoveAllElements();
        harness.tree() = {{"P", {{"POINTS_DATA", blocks}}}};
        p().ReadPointSets("P", sets);
    }
    static Points PointsOf(const CPointSet& set) {
        Points list;
        for (const CPlotPoint& point : set.m_points) list.emplace_back(point.x, point.y);
        return list;
    }

    RequestHarness harness;
    // Declared after the harness and so destroyed before it, which is why TearDown empties the
    // chart first.
    std::vector<CPointSet> sets;
};

// A name must match as a whole, apart from case: a trailing space or one letter more gives 16, the
// same as an absent, empty or unknown name.
TEST_F(PointSetsTest, TheStyleNameChoosesTheMarkerShapeWhateverItsCase) {
    struct Case {
        json style;  // null: no "STYLE" key
        int code;
    };
    const Case cases[] = {
        {"STAR", 21},        {"star", 21},         {"Star", 21},       {"RECTANGLE", 18}, {"diagcross", 20},
        {"NormalCross", 19}, {"FULLCIRCLE", 17},   {nullptr, 16},      {"", 16},          {"TRIANGLE", 16},
        {"STAR ", 16},       {"FULLCIRCLES", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.dump());
        json block = {{"DATA", {{{"X", 1}, {"Y", 2}}}}};
        if (!c.style.is_null()) block["STYLE"] = c.style;
        Read(json::array({block}));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].m_style.m_nStyle, c.code);
        EXPECT_EQ(p().m_pLineStyle->m_nStyle, c.code) << "the code stays in the current line style";
    }
}

// The colour is kept from block to block, but the width is not: the second block has the first
// one's colour and yet falls back from 9 to 1.
TEST_F(PointSetsTest, TheMarkerTakesSizeAndColoursFromTheLineAttributes) {
    Read({{{"R", 10}, {"G", 20}, {"B", 30}, {"WIDTH", 9}, {"DATA", {{{"X", 1}, {"Y", 1}}}}},
          {{"DATA", {{{"X", 1}, {"Y", 1}}}}},
          {{"R_BKG", 1}, {"G_BKG", 2}, {"B_BKG", 3}, {"DATA", {{{"X", 1}, {"Y", 1}}}}}});
    EXPECT_EQ(sets[0].m_style.m_nWidth, 9);
    EXPECT_EQ(sets[0].m_style.m_crLine, platform::RGB(10, 20, 30));
    EXPECT_EQ(sets[0].m_style.m_crFill, platform::RGB(10, 20, 30)) << "the outline colour fills too";
    EXPECT_EQ(sets[1].m_style.m_nWidth, 1) << "without WIDTH a marker is one pixel";
    EXPECT_EQ(sets[1].m_style.m_crLine, platform::RGB(10, 20, 30)) << "the colour carries over";
    EXPECT_EQ(sets[2].m_style.m_crFill, platform::RGB(1, 2, 3));
}

// What carries over is the value as read, before the factors. The first block ends with X 3, drawn
// at 3 · 2 = 6, and the second block, without factors, starts from 3 and not from 6.
TEST_F(PointSetsTest, PointsGoThroughTheBlockFactorsAndMissingCoordinatesCarryOver) {
    Read({{{"X_UNIT_KORR_FACTOR", 2}, {"Y_SCALE_FACTOR", 10},
           {"DATA", {{{"X", 1}, {"Y", 2}}, {{"X", 3}}, json::object()}}},
          {{"DATA", {{{"Y", 5}}}}}});
    EXPECT_EQ(PointsOf(sets[0]), (Points{{2, 20}, {6, 20}, {6, 20}}));
    EXPECT_EQ(PointsOf(sets[1]), (Points{{3, 5}})) << "across blocks too, without the first block's factors";
}

// The presence of OFFSET_X counts, not its value, as 0 is enough. The skipped block keeps its
// empty place in the vector, so later sets and their numbered names still follow the block index.
TEST_F(PointSetsTest, ABlockWhoseFirstPointHasAnOffsetIsLeftOut) {
    Read({{{"DATA", {{{"X", 1}, {"Y", 1}}}}},
          {{"PLOT_ID", "skipped"}, {"DATA", {{{"X", 1}, {"Y", 1}, {"OFFSET_X", 0}}}}},
          {{"DATA", {{{"X", 2}, {"Y", 2}}}}},
          {{"PLOT_ID", "mine"}, {"CALC_EXTENDS", false}, {"DATA", {{{"X", 4}, {"Y", 4}}}}}});
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(chart().GetElement("50_POINTS000"), &sets[0]);
    EXPECT_EQ(chart().GetElement("skipped"), nullptr);
    EXPECT_EQ(chart().GetElement("50_POINTS001"), nullptr);
    EXPECT_TRUE(sets[1].m_points.empty());
    EXPECT_EQ(chart().GetElement("50_POINTS002"), &sets[2]) << "the next block is read as usual";
    EXPECT_EQ(PointsOf(sets[2]), (Points{{2, 2}}));
    EXPECT_EQ(chart().GetElement("mine"), &sets[3]);
    // With CALC_EXTENDS false the extents stay 0 although the point lies at (4, 4).
    for (double extent : {sets[3].MinX(), sets[3].MaxX(), sets[3].MinY(), sets[3].MaxY()}) EXPECT_EQ(extent, 0.0);
    EXPECT_EQ(chart().Elements().size(), 3u);
}

}  // namespace
