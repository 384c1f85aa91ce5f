// The operating point of the group "PARABEL": its marker, its parabola up to the chart's top or
// right end, the colour and size rules, and the line style it leaves for the readers after it.
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "curve_test_support.h"

namespace {

using namespace curve_test;

// Puts one group into the request tree and calls ReadOperatingPoints directly, with ranges set by
// hand, so no axis scaling takes part. The reader fills the fixture's two element objects and the
// chart refers to them by name; the tests then check points, styles, registered names and the
// plug-in's current line style. Read clears the elements and the chart but not that style, the
// factors or the ranges, which therefore carry over between reads of one test. The last test runs
// a whole request instead, where the ranges come from the curve data.
class OperatingPointsTest : public CurveReaderTest {
protected:
    // The final ranges of a chart from 0 to 10 in x and 0 to 100 in y.
    void SetUp() override {
        // Runs before the ranges are assigned, so nothing it sets can replace them.
        CurveReaderTest::SetUp();
        p().m_dChartMinX = 0;
        p().m_dChartMaxX = 10;
        p().m_dChartMinY = 0;
        p().m_dChartMaxY = 100;
    }
    // Each read starts from fresh elements and an empty chart, as a request does.
    void Read(const json& group) {
        marker.ClearPoints();
        parabola.ClearPoints();
        chart().RemoveAllElements();
        harness.tree()["P"]["PARABEL"] = group;
        p().ReadOperatingPoints("P", marker, parabola);
    }
    // Null when the chart has no element of that name. Comparing with the fixture's member thus
    // checks that the element was added and that the chart holds this very object, not a copy.
    const CBaseCurve* Marker() { return chart().GetElement("70_POINT_BP"); }
    const CBaseCurve* Parabola() { return chart().GetElement("70_PARABEL_BP"); }

    CPointSet marker;
    CPointCurve parabola;
};

TEST_F(OperatingPointsTest, TheExampleMarksThePointAndStopsTheParabolaBelowTheTop) {
    Read({{"X", 2}, {"Y", 8}});
    ASSERT_EQ(Marker(), &marker);
    EXPECT_EQ(marker.m_points, ToPoints({{2, 8}}));
    EXPECT_EQ(marker.m_style.m_nStyle, 17);
    EXPECT_EQ(marker.m_style.m_nWidth, 10);
    EXPECT_EQ(marker.m_style.m_fWidth, 10.0f);

    ASSERT_EQ(Parabola(), &parabola);
    const std::vector<CPlotPoint>& points = parabola.m_points;
    // The point gives a = 8 / 2² = 2, and a step of 0.125 cuts the axis of 10 into 80 parts. y is
    // 98 at x = 7 but about 101.5 at 7.125, above the top of 100, so samples 0 to 56 remain.
    ASSERT_EQ(points.size(), 57u);
    for (std::size_t k = 0; k < points.size(); ++k) {
        // Multiples of 0.125 are exact in a double, so x and y can be compared without a
        // tolerance.
        EXPECT_EQ(points[k].x, 0.125 * static_cast<double>(k));
        EXPECT_EQ(points[k].y, points[k].x * points[k].x * 2);
    }
    EXPECT_EQ(points.back().x, 7.0);
    EXPECT_EQ(points.back().y, 98.0);
    EXPECT_EQ(parabola.m_style.m_nStyle, 0);
    EXPECT_EQ(parabola.m_style.m_nWidth, 1);
    EXPECT_EQ(parabola.m_markerStyle.m_nStyle, 21);
}

// A positive MAX_X becomes the last sample itself, not the nearest step below it. Zero and
// negative values count as not given, and the curve then runs until the top stops it at 7. In the
// last case a is 1 and y reaches only about 24, so the top plays no part.
TEST_F(OperatingPointsTest, MaxXEndsTheParabolaAtExactlyThatX) {
    const struct {
        json group;
        double last;
    } cases[] = {{{{"X", 2}, {"Y", 8}, {"MAX_X", 3}}, 3.0},
                 {{{"X", 2}, {"Y", 8}, {"MAX_X", 0}}, 7.0},
                 {{{"X", 2}, {"Y", 8}, {"MAX_X", -3}}, 7.0},
                 {{{"X", 1}, {"Y", 1}, {"MAX_X", 4.9}}, 4.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group.dump());
        Read(c.group);
        ASSERT_EQ(Parabola(), &parabola);
        EXPECT_EQ(parabola.m_points.front().x, 0.0);
        EXPECT_EQ(parabola.m_points.back().x, c.last);
    }
}

// The groups fail in turn for X above 10, Y above 100, X zero, Y negative, X absent and both
// absent. The group without X follows one with X 2, so it also shows that a coordinate is not kept
// from an earlier read, unlike between the blocks of "PARABEL_DATA".
TEST_F(OperatingPointsTest, APointOutsideTheRangesOrNotPositiveDrawsNothingAndKeepsTheStyle) {
    // A copy, because the reader changes the plug-in's own style object whenever it draws.
    const CCurveStyle before = *p().m_pLineStyle;
    const json groups[] = {{{"X", 12}, {"Y", 8}},  {{"X", 2}, {"Y", 101}}, {{"X", 0}, {"Y", 8}},
                           {{"X", 2}, {"Y", -1}},  {{"Y", 8}},             json::object()};
    for (const json& group : groups) {
        SCOPED_TRACE(group.dump());
        Read(group);
        EXPECT_TRUE(chart().Elements().empty());
        EXPECT_EQ(p().m_pLineStyle->m_crLine, before.m_crLine);
        EXPECT_EQ(p().m_pLineStyle->m_nStyle, before.m_nStyle);
    }
    // The bounds belong to the drawn area, and the point is taken in the chart's units.
    Read({{"X", 10}, {"Y", 100}});
    EXPECT_EQ(Marker(), &marker);
    p().m_dXUnitKorrFactor = 2;
    Read({{"X", 6}, {"Y", 8}});
    EXPECT_EQ(Marker(), nullptr) << "6 × 2 lies beyond 10";
}

// Once R is given, an absent G or B is 0, and only the low byte of each part counts: 300 − 256 =
// 44, and −1 becomes 255.
TEST_F(OperatingPointsTest, ColourComesFromRGBOnlyWhenRIsGiven) {
    const struct {
        json keys;
        platform::COLORREF colour;
    } cases[] = {
        {json::object(), platform::RGB(255, 0, 0)},
        {{{"G", 200}, {"B", 100}}, platform::RGB(255, 0, 0)},
        {{{"R", 10}, {"G", 200}, {"B", 100}}, platform::RGB(10, 200, 100)},
        {{{"R", 10}}, platform::RGB(10, 0, 0)},
        {{{"R", 300}, {"G", -1}}, platform::RGB(44, 255, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.dump());
        json group = c.keys;
        group["X"] = 2;
        group["Y"] = 8;
        Read(group);
        EXPECT_EQ(marker.m_style.m_crLine, c.colour);
        EXPECT_EQ(marker.m_style.m_crFill, c.colour);
        EXPECT_EQ(parabola.m_style.m_crLine, c.colour);
        EXPECT_EQ(parabola.m_style.m_crFill, c.colour);
        // What the readers after this one start from.
        EXPECT_EQ(p().m_pLineStyle->m_crLine, c.colour);
        EXPECT_EQ(p().m_pLineStyle->m_nStyle, 0);
    }
}

// The line width w is WIDTH times the factor, raised to the minimum: 1 · 2 = 2 becomes 3 in the
// case with minimum 3, and the marker grows from 6 to 9. With a factor of 1 or less the marker
// keeps its POINT_WIDTH, and an absent or zero POINT_WIDTH gives 10. The sum stops at INT_MAX
// instead of wrapping round.
TEST_F(OperatingPointsTest, MarkerSizeGrowsByTheWidthOnlyWithAFactorAboveOne) {
    const struct {
        std::optional<int> pointWidth, width;
        double factor, minimum;
        int size;
        double w;
    } cases[] = {
        {6, 2, 2.0, 1.0, 10, 4.0},
        {6, 2, 1.0, 1.0, 6, 2.0},
        {std::nullopt, std::nullopt, 1.0, 1.0, 10, 1.0},
        {0, 0, 1.0, 1.0, 10, 1.0},
        {6, 3, 1.5, 1.0, 10, 4.5},
        {6, 1, 0.5, 1.0, 6, 1.0},
        {6, 1, 2.0, 3.0, 9, 3.0},
        {INT_MAX, 1, 2.0, 1.0, INT_MAX, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("factor " + std::to_string(c.factor) + ", point width " +
                     (c.pointWidth ? std::to_string(*c.pointWidth) : "-"));
        p().m_dLineWidthFactor = c.factor;
        p().m_dLineWidthMin = c.minimum;
        json group = {{"X", 2}, {"Y", 8}};
        if (c.pointWidth) group["POINT_WIDTH"] = *c.pointWidth;
        if (c.width) group["WIDTH"] = *c.width;
        Read(group);
        EXPECT_EQ(marker.m_style.m_nWidth, c.size);
        // The integer width drops the fraction, 4.5 to 4, while the float width keeps it.
        EXPECT_EQ(parabola.m_style.m_nWidth, static_cast<int>(c.w));
        EXPECT_EQ(parabola.m_style.m_fWidth, static_cast<float>(c.w));
        EXPECT_EQ(p().m_pLineStyle->m_fWidth, static_cast<float>(c.w));
    }
}

// Here a = 8 / 0.001² = 8,000,000, so the sample at x = 0.125 would already lie at 125,000. Only
// the origin is left, and a single point is not registered as a curve; the marker does not depend
// on that.
TEST_F(OperatingPointsTest, AParabolaLeavingTheTopBeforeItsSecondSampleStaysOut) {
    Read({{"X", 0.001}, {"Y", 8}});
    EXPECT_EQ(Marker(), &marker);
    EXPECT_EQ(Parabola(), nullptr);
    EXPECT_EQ(parabola.m_points.size(), 1u);
}

TEST_F(OperatingPointsTest, TheChartWideFactorsPlaceMarkerAndParabola) {
    p().m_dXUnitKorrFactor = 2;
    p().m_dXScaleFactor = 3;
    p().m_dYScaleFactor = 10;
    p().m_dChartMaxX = 20;  // the right end is 10 in data units
    Read({{"X", 2}, {"Y", 8}});
    // Both factors of an axis apply: 2 · 2 · 3 = 12 in x and 8 · 10 = 80 in y.
    EXPECT_EQ(marker.m_points, ToPoints({{12, 80}}));
    ASSERT_EQ(Parabola(), &parabola);
    EXPECT_EQ(parabola.m_points[1].x, 0.125 * 6);
    EXPECT_EQ(parabola.m_points.back().x, 7.0 * 6);
    // The stop at the top is decided before the scale factor: 98 is still within 100, although the
    // element's y is 980.
    EXPECT_EQ(parabola.m_points.back().y, 980.0);
}

// With the top out of reach, the number of samples alone has to end the loop. The widest picture
// would ask for INT_MAX / 2, over a billion steps, and must stay within a million.
TEST_F(OperatingPointsTest, EveryParabolaEndsWithinItsBudget) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        int picWidth;
        json group;
        std::map<std::string, double> doubles;
        std::size_t most;
    } cases[] = {
        {"width 0", 0, {{"X", 2}, {"Y", 8}}, {}, 2},
        {"negative width", -800, {{"X", 2}, {"Y", 8}}, {}, 2},
        {"huge distance", 800, {{"X", 2}, {"Y", 8}, {"CURVE_DPX", INT_MAX}}, {}, 8},
        {"the widest picture", INT_MAX, {{"X", 2}, {"Y", 8}, {"CURVE_DPX", 2}}, {}, 1000000},
        {"an infinite end", 800, {{"X", 2}, {"Y", 8}}, {{"P.PARABEL.MAX_X", inf}}, 87},
        {"a NaN right end", 800, {{"X", 2}, {"Y", 8}}, {{"P.PARABEL.MAX_X", nan}}, 87},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p().m_nPicWidth = c.picWidth;
        p().m_dChartMaxY = 1e300;  // no stop at the top
        // Assigned in each pass, so that an override by path cannot reach the next case.
        harness.doubles = c.doubles;
        Read(c.group);
        EXPECT_LE(parabola.m_points.size(), c.most);
    }
}

}  // namespace

// In a whole request the point is tested against the axes the request has just scaled; before
// scaling the ranges would still be the empty ones of a fresh plug-in.
TEST(OperatingPointInARequest, ComesAfterTheAxesAreScaledAndLeavesItsColour) {
    // The point (5, 5) lies within the ranges that the spline data up to (9, 9) gives. A rejected
    // point would leave the line style as it was, which is why the green style at the end shows
    // that it was accepted.
    RequestHarness harness;
    harness.tree() = {{"PIC_WIDTH", 400},
                      {"PIC_HEIGHT", 300},
                      {"SPLINE_DATA", {{{"DATA", Points({{0, 0}, {4, 5}, {9, 9}})}, {"INTERPOL_MODE", "SPLINE"}}}},
                      {"PARABEL_DATA", {{{"X", 2}, {"Y", 8}, {"INTERPOL_RESULT", true}}}},
                      {"PARABEL", {{"X", 5}, {"Y", 5}, {"R", 0}, {"G", 128}, {"B", 0}}}};
    ASSERT_TRUE(harness.Plot().ran);
    ASSERT_NE(harness.At("CHART_PATH"), nullptr);
    EXPECT_EQ(*harness.At("SPLINE_DATA[0].RESULT.MAX_X"), 9.0);
    EXPECT_EQ(harness.At("PARABEL_DATA[0].INTERPOL_DATA")->back(), (json{{"X", 2.0}, {"Y", 8.0}}));
    const CCurveStyle& style = *harness.plugin->m_pLineStyle;
    EXPECT_EQ(style.m_crLine, platform::RGB(0, 128, 0)) << "the point was drawn";
    EXPECT_EQ(style.m_nStyle, 0);
}
