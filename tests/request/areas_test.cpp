// The "FLAECHEN_DATA" reader: pieces cut by x range out of elements already in the chart, in
// either direction, with range ends in the description's units and keys carried over.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"
#include "request_harness.h"

namespace {

using namespace request_test;
using nlohmann::json;
using Points = std::vector<std::pair<double, double>>;

// Takes the keys by value and adds the source name to its own copy. Without keys the piece names a
// source and nothing else, so its range and direction come from what was read before.
json Piece(const char* source, json keys = json::object()) {
    keys["PLOT_ID"] = source;
    return keys;
}

class AreasTest : public testing::Test {
protected:
    void SetUp() override {
        p().m_pChart = new CPlotChartCtrl();  // owned by the plug-in from here on
        p().m_dXUnitKorrFactor = p().m_dYUnitKorrFactor = 1.0;
        p().m_dXScaleFactor = p().m_dYScaleFactor = 1.0;
        // Two curves over x = 1 .. 10: A rising, B falling; and one without points.
        for (int x = 1; x <= 10; ++x) {
            // Point numbers start at 0 while x starts at 1. At x = 4 the curves hold (4, 4) and
            // (4, 16), so the y in an expected point tells which curve it came from.
            lower.SetPoint(x - 1, x, x);
            upper.SetPoint(x - 1, x, 20 - x);
        }
        // Pieces find their source by these names, so they must be set before the elements are
        // looked up.
        lower.m_strName = "A";
        upper.m_strName = "30_SPLINE000";
        empty.m_strName = "EMPTY";
        texts.m_strName = "TEXTS";
        AddSources();
    }
    // Empties the chart, areas of an earlier read included, and puts the four sources back. The
    // chart refers to the elements themselves, so areas must leave it before the vector that holds
    // them is filled again.
    void AddSources() {
        p().m_pChart->RemoveAllElements();
        for (CBaseCurve* element : std::initializer_list<CBaseCurve*>{&lower, &upper, &empty, &texts})
            p().m_pChart->AddElement(element);
    }
    // The chart belongs to the plug-in and outlives the curves and areas of this fixture, so it
    // has to let go of them first.
    void TearDown() override { p().m_pChart->RemoveAllElements(); }
    tulvar_plugin& p() { return *harness.plugin; }

    // Replaces the whole tree, so nothing of an earlier description remains, and reads the areas
    // of the plot "P".
    void Read(const json& areaList) {
        harness.tree() = {{"P", {{"FLAECHEN_DATA", areaList}}}};
        p().ReadAreas("P", areas);
    }
    static Points PointsOf(const CClosedPolygon& area) {
        Points list;
        for (const CPlotPoint& point : area.m_points) list.emplace_back(point.x, point.y);
        return list;
    }

    // Declared first and so destroyed last, after the elements the chart referred to.
    RequestHarness harness;
    CPointCurve lower, upper, empty;
    CTextSet texts;
    std::vector<CClosedPolygon> areas;
};

TEST_F(AreasTest, PiecesAreCutByTheirRangeAndAppendedInTheirDirection) {
    struct Case {
        const char* what;
        json pieces;
        double chartScaleFactor;
        Points expected;
    };
    // With the chart factor 2, the ends 10 and 14 become 5 and 7, which selects three points.
    // Where B has no keys it takes over 3 to 5 and the descending direction, giving (5, 15), (4,
    // 16), (3, 17). In the last case A has only a lower end of 9 and still runs to 10, as no
    // positive upper end is in force.
    const Case cases[] = {
        {"the band between two curves, the second taken backwards",
         {Piece("A", {{"MIN_X", 2}, {"MAX_X", 8}, {"DESC", false}}),
          Piece("30_SPLINE000", {{"MIN_X", 2}, {"MAX_X", 8}, {"DESC", true}})},
         1.0,
         {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8},
          {8, 12}, {7, 13}, {6, 14}, {5, 15}, {4, 16}, {3, 17}, {2, 18}}},
        {"ends that are not positive are no ends", {Piece("A", {{"MIN_X", 0}, {"MAX_X", 0}})}, 1.0,
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}},
        {"a negative lower end cuts nothing from below", {Piece("A", {{"MIN_X", -5}, {"MAX_X", 3.5}})}, 1.0,
         {{1, 1}, {2, 2}, {3, 3}}},
        {"a lower end beyond the data leaves the last point", {Piece("A", {{"MIN_X", 50}, {"MAX_X", 0}})}, 1.0,
         {{10, 10}}},
        {"an upper end below the data leaves the first point", {Piece("A", {{"MIN_X", 0}, {"MAX_X", 0.5}})}, 1.0,
         {{1, 1}}},
        {"the ends are divided by the chart-wide x factor", {Piece("A", {{"MIN_X", 10}, {"MAX_X", 14}})}, 2.0,
         {{5, 5}, {6, 6}, {7, 7}}},
        {"a missing end or direction keeps the one read before it",
         {Piece("A", {{"MIN_X", 3}, {"MAX_X", 5}, {"DESC", true}}), Piece("30_SPLINE000")},
         1.0,
         {{5, 5}, {4, 4}, {3, 3}, {5, 15}, {4, 16}, {3, 17}}},
        {"pieces without a source, with an unknown one, one without points or one that is no point element "
         "add nothing",
         {json::object(), Piece("NONE", {{"MIN_X", 0}, {"MAX_X", 0}}), Piece("EMPTY"), Piece("TEXTS"),
          Piece("A", {{"MIN_X", 9}})},
         1.0,
         {{9, 9}, {10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the read, because the range ends are converted while the pieces are read.
        p().m_dXScaleFactor = c.chartScaleFactor;
        Read({{{"DATA", c.pieces}}});
        // Stops the test here if the count is wrong, since `areas[0]` is used next.
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_EQ(PointsOf(areas[0]), c.expected);
        // Takes this case's area out of the chart before the next read refills `areas`.
        AddSources();
    }
}

TEST_F(AreasTest, AreasCarryTheirKeysOnAndMayUseAnEarlierArea) {
    Read({{{"R", 0}, {"G", 128}, {"B", 0}, {"DATA", {Piece("A", {{"MIN_X", 4}, {"MAX_X", 6}, {"DESC", true}})}}},
          {{"DATA", {Piece("10_FLAECHE000")}}},
          {{"PLOT_ID", "mine"}, {"HIDDEN", true}, {"DATA", {Piece("30_SPLINE000")}}},
          {{"DATA", {Piece("NONE")}}}});
    ASSERT_EQ(areas.size(), 4u);
    // The number in a generated name is the position in the list. The third area has its own name,
    // yet the fourth is still 003.
    const char* names[] = {"10_FLAECHE000", "10_FLAECHE001", "mine", "10_FLAECHE003"};
    for (std::size_t i = 0; i < areas.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // The chart must hold the address of the vector's element, so the vector may not move its
        // elements once they are in the chart.
        EXPECT_EQ(p().m_pChart->GetElement(names[i]), &areas[i]) << "every area is in the chart, even an empty one";
        EXPECT_TRUE(areas[i].m_bFill);
        for (double extent : {areas[i].MinX(), areas[i].MaxX(), areas[i].MinY(), areas[i].MaxY()})
            EXPECT_EQ(extent, 0.0) << "an area takes no part in the axis ranges";
    }
    // Points 4 to 6 of A, reversed by `DESC`.
    EXPECT_EQ(PointsOf(areas[0]), (Points{{6, 6}, {5, 5}, {4, 4}}));
    // The second area's piece has no keys of its own: 4 .. 6, descending, from the first area,
    // whose points run downwards already.
    EXPECT_EQ(PointsOf(areas[1]), (Points{{4, 4}, {5, 5}, {6, 6}}));
    // The range carries over into the third area as well.
    EXPECT_EQ(PointsOf(areas[2]), (Points{{6, 14}, {5, 15}, {4, 16}}));
    EXPECT_TRUE(areas[2].m_bHidden);
    EXPECT_TRUE(areas[3].m_points.empty());
    EXPECT_EQ(areas[0].m_style.m_crLine, platform::RGB(0, 128, 0));
    EXPECT_EQ(areas[1].m_style.m_crLine, platform::RGB(0, 128, 0)) << "the colour carries over";
    EXPECT_EQ(areas[0].m_markerStyle.m_nStyle, 21) << "the current marker style";
}

}  // namespace
