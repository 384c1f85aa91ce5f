// The "PARABEL_DATA" reader: y = a·x² through each block's point, sampled by the picture width.
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "curve_test_support.h"

namespace {

using namespace curve_test;

// Writes blocks into the request tree and calls ReadParabolas directly, without a whole request.
// The reader fills one curve per block, at the block's index, and the chart refers to those curves
// by name, so the tests compare pointers as well as points. From each block come a = Y / X², a
// range that ends at the point unless MAX_X is given, and a step that depends on the picture width
// and CURVE_DPX. Samples go back into the tree only on request.
class ParabolasTest : public CurveReaderTest {
protected:
    void Read(const json& blocks) {
        // Replaces the whole list, together with any samples an earlier read wrote into its
        // blocks.
        harness.tree()["P"]["PARABEL_DATA"] = blocks;
        p().ReadParabolas("P", curves);
    }
    // The explicit array keeps a single block a list with one entry; plain braces could be taken
    // for the object itself.
    void ReadOne(const json& block) { Read(json::array({block})); }

    std::vector<CPointCurve> curves;
};

TEST_F(ParabolasTest, TheExampleSamplesEightyTwoTimesUpToExactlyTheGivenPoint) {
    ReadOne({{"X", 2}, {"Y", 8}});
    const std::vector<CPlotPoint>& points = curves[0].m_points;
    // x accumulates 0.025 eighty times and falls just short of 2, so 2 itself comes on top.
    ASSERT_EQ(points.size(), 82u);
    EXPECT_EQ(points[0].x, 0.0);
    EXPECT_EQ(points[0].y, 0.0);
    EXPECT_EQ(points[1].x, 0.025);
    // This value pins the summing: 80 · 0.025 as one product would round to 2 itself.
    EXPECT_EQ(points[80].x, 1.9999999999999969);
    EXPECT_EQ(points[81].x, 2.0);
    EXPECT_EQ(points[81].y, 8.0);
    for (const CPlotPoint& point : points) EXPECT_EQ(point.y, point.x * point.x * 2.0);
    EXPECT_EQ(chart().GetElement("40_PARABEL000"), &curves[0]);
    EXPECT_FALSE(Has("P.PARABEL_DATA[0].RESULT")) << "parabolas write no extents";
}

struct RangeCase {
    const char* what;
    json block;
    // Y / X² worked out by hand; the sign comes from Y alone, so −8 / 2² = −2, but X = −2 still
    // gives 2.
    double a;
    double first, last;
};

TEST_F(ParabolasTest, TheRangeAndTheBranchFollowTheBlock) {
    const RangeCase cases[] = {
        {"MAX_X beyond the point", {{"X", 2}, {"Y", 8}, {"MAX_X", 3}}, 2, 0, 3},
        {"MIN_X negative draws the left branch", {{"X", 2}, {"Y", 8}, {"MIN_X", -1}}, 2, -1, 2},
        {"Y negative opens downward", {{"X", 2}, {"Y", -8}}, -2, 0, 2},
        {"X negative", {{"X", -2}, {"Y", 8}, {"MIN_X", -2}, {"MAX_X", 0}}, 2, -2, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReadOne(c.block);
        const std::vector<CPlotPoint>& points = curves[0].m_points;
        ASSERT_GE(points.size(), 2u);
        EXPECT_EQ(points.front().x, c.first);
        EXPECT_EQ(points.back().x, c.last);
        // The end has to lie on the curve as well, for example 3 · 3 · 2 = 18 for MAX_X 3.
        EXPECT_EQ(points.back().y, c.last * c.last * c.a);
    }
}

// The range from 1 down to 0.5 yields no samples, yet the curve is registered, so whoever walks
// the chart's elements must accept an empty point list.
TEST_F(ParabolasTest, MaxXBelowMinXGivesAnElementWithoutPoints) {
    ReadOne({{"X", 2}, {"Y", 8}, {"MIN_X", 1}, {"MAX_X", 0.5}});
    EXPECT_TRUE(curves[0].m_points.empty());
    EXPECT_EQ(chart().GetElement("40_PARABEL000"), &curves[0]);
}

// With X zero, Y / X² has no value. Old items go only where INTERPOL_RESULT is set; the second
// block lacks it and keeps its list.
TEST_F(ParabolasTest, XZeroGivesNoElementButStillRemovesTheOldItems) {
    Read({{{"X", 0}, {"Y", 8}, {"INTERPOL_RESULT", true}, {"INTERPOL_DATA", Points({{1, 1}})}},
          {{"X", 0}, {"Y", 8}, {"INTERPOL_DATA", Points({{1, 1}})}}});
    EXPECT_TRUE(chart().Elements().empty());
    EXPECT_FALSE(Has("P.PARABEL_DATA[0].INTERPOL_DATA"));
    EXPECT_EQ(Interpolated("P.PARABEL_DATA[1]"), ToPoints({{1, 1}}));
}

TEST_F(ParabolasTest, WrittenSamplesAreInDataUnitsAndTheElementsMultiplied) {
    ReadOne({{"X", 2}, {"Y", 8}, {"X_UNIT_KORR_FACTOR", 3.6}, {"Y_SCALE_FACTOR", 10}, {"INTERPOL_RESULT", true},
             {"INTERPOL_DATA", Points({{-1, -1}, {-2, -2}, {-3, -3}})}, {"PLOT_ID", "system"}});
    const std::vector<CPlotPoint> items = Interpolated("P.PARABEL_DATA[0]");
    const std::vector<CPlotPoint>& points = curves[0].m_points;
    // Exactly 82, so the three old items were replaced and not added to. The last item (2, 8)
    // appears in the element at (7.2, 80).
    ASSERT_EQ(items.size(), 82u);
    ASSERT_EQ(points.size(), items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        EXPECT_EQ(items[k].x * 3.6, points[k].x);
        EXPECT_EQ(items[k].y * 10, points[k].y);
    }
    EXPECT_EQ(items.back().x, 2.0);
    EXPECT_EQ(items.back().y, 8.0);
    EXPECT_EQ(chart().GetElement("system"), &curves[0]);
}

// The counts fit a width of 800 pixels: 800 / 20 = 40 steps make 41 samples, and 800 / 2 = 400
// make 401. A distance of 1 gives the same count as no key at all.
TEST_F(ParabolasTest, TheDistanceFallsBackBelowTwo) {
    const struct {
        std::optional<int> dpx;
        std::size_t samples;
    } cases[] = {{std::nullopt, 82}, {1, 82}, {10, 82}, {20, 41}, {2, 401}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpx ? std::to_string(*c.dpx) : "none");
        json block = {{"X", 2}, {"Y", 8}};
        if (c.dpx) block["CURVE_DPX"] = *c.dpx;
        ReadOne(block);
        // One sample of tolerance, since the summed x may meet the end or fall just short of it,
        // and then the end is added.
        EXPECT_NEAR(static_cast<double>(curves[0].m_points.size()), static_cast<double>(c.samples), 1.0);
        EXPECT_EQ(curves[0].m_points.back().x, 2.0);
    }
}

TEST_F(ParabolasTest, AMissingPointKeepsThePreviousBlocksAndTheFirstMeansNone) {
    Read({{{"Y", 8}}, {{"X", 2}, {"Y", 8}}, {{"Y", 2}}, json::object()});
    EXPECT_EQ(chart().GetElement("40_PARABEL000"), nullptr);
    // The number in the name is the block's index, so the block left out before it does not shift
    // it.
    ASSERT_EQ(chart().GetElement("40_PARABEL002"), &curves[2]);
    EXPECT_EQ(curves[2].m_points.back().x, 2.0);
    EXPECT_EQ(curves[2].m_points.back().y, 2.0) << "X 2 kept, Y 2 read: a = 0.5";
    EXPECT_EQ(curves[3].m_points.back().y, 2.0);
}

// Some steps cannot move x: 1e-322 / 80 underflows to zero, and near 1e20 neighbouring doubles lie
// 16384 apart, so a step of 1e5 / 80 = 1250 is lost. The count must end these loops, and the last
// sample must still be the requested end.
TEST_F(ParabolasTest, EverySamplingEndsWithinItsBudget) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        int picWidth;
        json block;
        std::map<std::string, double> doubles;
        std::size_t most;
        // Absent where the end is not finite; then only the number of samples is checked.
        std::optional<double> last;
    } cases[] = {
        {"width 0", 0, {{"X", 2}, {"Y", 8}}, {}, 2, 2.0},
        {"negative width", -800, {{"X", 2}, {"Y", 8}}, {}, 2, 2.0},
        {"huge distance", 800, {{"X", 2}, {"Y", 8}, {"CURVE_DPX", INT_MAX}}, {}, 8, 2.0},
        {"a zero step", 800, {{"X", 2}, {"Y", 8}, {"MAX_X", 1e-322}}, {}, 87, 1e-322},
        {"a step too small to change x", 800, {{"X", 1e20}, {"Y", 1}, {"MIN_X", 1e20}, {"MAX_X", 1e20 + 1e5}}, {}, 87,
         1e20 + 1e5},
        {"the widest picture", INT_MAX, {{"X", 2}, {"Y", 8}, {"CURVE_DPX", 2}}, {}, 1000000, 2.0},
        {"an infinite end", 800, {{"X", 2}, {"Y", 8}}, {{"P.PARABEL_DATA[0].MAX_X", inf}}, 87, std::nullopt},
        {"a NaN end", 800, {{"X", 2}, {"Y", 8}}, {{"P.PARABEL_DATA[0].MAX_X", nan}}, 87, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p().m_nPicWidth = c.picWidth;
        harness.doubles = c.doubles;
        ReadOne(c.block);
        EXPECT_LE(curves[0].m_points.size(), c.most);
        if (c.last) {
            ASSERT_FALSE(curves[0].m_points.empty());
            EXPECT_EQ(curves[0].m_points.back().x, *c.last);
        }
    }
}

}  // namespace
