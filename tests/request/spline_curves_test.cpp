// The "SPLINE_DATA" reader: interpolation type, sorting and thinning, range narrowing, sampling,
// the write-back, the spline cache and the blocks that are skipped.
#include <gsl/gsl_interp.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "curve_test_support.h"

namespace {

using namespace curve_test;

// Feeds blocks through the host's tree to the spline reader and checks what it leaves behind: the
// curves, the arrays and spline cached in the plug-in, and the items written back to the tree. The
// plug-in, the chart and the curves live for a whole test, so a later read in the same test starts
// from the state of the one before. Chart mode, picture width and substituted doubles therefore
// have to be set before the read they are meant for.
class SplineCurvesTest : public CurveReaderTest {
protected:
    void Read(const json& blocks) {
        // The edit is stored when its temporary dies at the end of this statement, so the reader
        // on the next line already sees the new blocks.
        harness.tree()["P"]["SPLINE_DATA"] = blocks;
        p().ReadSplineCurves("P", curves);
    }
    void ReadOne(const json& block) { Read(json::array({block})); }
    // Copies the cached x values out, as they stand after sorting and thinning. The cache holds
    // one spline, so after several blocks this shows the last one that was cached.
    std::vector<double> SplineX() {
        return std::vector<double>(p().m_pSplineX.get(), p().m_pSplineX.get() + p().m_nSplinePoints);
    }
    std::vector<double> SplineY() {
        return std::vector<double>(p().m_pSplineY.get(), p().m_pSplineY.get() + p().m_nSplinePoints);
    }

    // The chart registers the addresses of these entries, as the GetElement checks show, so the
    // vector must not be resized between a read and those checks.
    std::vector<CPointCurve> curves;
};

// The neighbouring slopes are 1, 3, 5 and 7, far below the thinning limit, so a prefix of n points
// reaches the spline with all n points.
const std::vector<std::pair<double, double>> kSquares = {{0, 0}, {1, 1}, {2, 4}, {3, 9}, {4, 16}};

// The count must not exceed the five squares, since the end iterator is computed without a check.
std::vector<std::pair<double, double>> FirstSquares(std::size_t n) {
    return std::vector<std::pair<double, double>>(kSquares.begin(), kSquares.begin() + static_cast<long>(n));
}

// One mode, point count and chart kind with the choice expected from them. An empty mode leaves
// the key out of the block.
struct TypeCase {
    std::optional<std::string> mode;
    std::size_t points;
    bool gdiplusChart;
    // GSL publishes its interpolation types as global pointer variables, so the table holds their
    // addresses and the comparison reads them through one dereference.
    const gsl_interp_type* const* type;
    // Expected to be true only for the GDIPLUS mode on a GDI+ chart with at least four points. The
    // same mode on three points takes the cubic spline without this form.
    bool cardinalCurve;
};

// Too few points lower the choice step by step. AKIMA goes from Akima at five points to the cubic
// spline at four or three and to linear at two. An unknown mode such as "cubic", or none, is
// linear whatever the count.
TEST_F(SplineCurvesTest, InterpolationTypeFollowsModeAndPointCount) {
    const TypeCase cases[] = {
        {"spline", 4, false, &gsl_interp_cspline, false},
        {"SPLINE", 3, false, &gsl_interp_cspline, false},
        {"Spline", 2, false, &gsl_interp_linear, false},
        {"POLYNOM", 4, false, &gsl_interp_polynomial, false},
        {"polynom", 3, false, &gsl_interp_polynomial, false},
        {"POLYNOM", 2, false, &gsl_interp_linear, false},
        {"AKIMA", 5, false, &gsl_interp_akima, false},
        // GSL's Akima needs five points: four take the cubic spline, as three do.
        {"akima", 4, false, &gsl_interp_cspline, false},
        {"AKIMA", 3, false, &gsl_interp_cspline, false},
        {"AKIMA", 2, false, &gsl_interp_linear, false},
        {"AKIMA", 5, true, &gsl_interp_akima, false},
        {"GDIPLUS", 5, false, &gsl_interp_akima, false},
        {"GDIPLUS", 4, false, &gsl_interp_cspline, false},
        {"GDIPLUS", 3, false, &gsl_interp_cspline, false},
        {"gdiplus", 5, true, &gsl_interp_akima, true},
        {"GDIPLUS", 4, true, &gsl_interp_cspline, true},
        {"GDIPLUS", 3, true, &gsl_interp_cspline, false},
        {"GDIPLUS", 2, true, &gsl_interp_linear, false},
        {"cubic", 4, false, &gsl_interp_linear, false},
        {std::nullopt, 5, true, &gsl_interp_linear, false},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.mode.value_or("(none)") + " with " + std::to_string(c.points) +
                     (c.gdiplusChart ? " points, GDI+ chart" : " points"));
        chart().m_bGdiPlus = c.gdiplusChart;
        json block = {{"DATA", Points(FirstSquares(c.points))}};
        if (c.mode) block["INTERPOL_MODE"] = *c.mode;
        ReadOne(block);
        EXPECT_EQ(p().m_pInterpType, *c.type);
        EXPECT_EQ(curves[0].m_bGdiplusCurve, c.cardinalCurve);
        ASSERT_FALSE(curves[0].m_points.empty());
        // The squares have x = 0, 1, 2 and so on, so n points must end at x = n - 1; four points
        // end at 3.
        EXPECT_EQ(curves[0].m_points.back().x, c.points - 1.0);
    }
}

// Points in the order the tree gives them, and the ones expected in the cache after sorting and
// thinning.
struct ThinningCase {
    const char* what;
    std::vector<std::pair<double, double>> read;
    std::vector<double> keptX;
    std::vector<double> keptY;  // empty: not checked
};

// A pair is bad when its x values are equal or its slope is steeper than 250 in either direction;
// exactly 250 stays. In the steep run, (0, 0) goes against (1, 1000), that point goes against (2,
// 2000), and the slope of 1 to (3, 2001) ends the thinning.
TEST_F(SplineCurvesTest, PointsAreSortedAndTheEarlierOfABadPairGoes) {
    const ThinningCase cases[] = {
        {"out of order", {{3, 9}, {0, 0}, {2, 4}, {1, 1}}, {0, 1, 2, 3}, {0, 1, 4, 9}},
        {"equal x", {{0, 0}, {1, 1}, {1, 2}, {2, 3}}, {0, 1, 2}, {}},
        {"slope 300", {{0, 0}, {1, 300}, {2, 301}}, {1, 2}, {300, 301}},
        {"slope -300", {{0, 300}, {1, 0}, {2, 1}}, {1, 2}, {0, 1}},
        {"slope exactly 250", {{0, 0}, {1, 250}, {2, 251}}, {0, 1, 2}, {0, 250, 251}},
        // The survivor of a pair is compared with the point before the one that went.
        {"a run of steep points", {{0, 0}, {1, 1000}, {2, 2000}, {3, 2001}}, {2, 3}, {2000, 2001}},
    };
    for (const ThinningCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReadOne({{"DATA", Points(c.read)}});
        EXPECT_EQ(SplineX(), c.keptX);
        // The row with equal x gives no y list, so the test does not fix which of the two y values
        // survives.
        if (!c.keptY.empty()) {
            EXPECT_EQ(SplineY(), c.keptY);
        }
    }
}

TEST_F(SplineCurvesTest, TheRangeSpansEveryPointReadAndSamplesOutsideTheKeptOnesAreLeftOut) {
    // (0, 0) is thinned away, so the samples below x = 1 fail; they leave no point, no item and
    // no gap in the numbering.
    ReadOne({{"INTERPOL_RESULT", true}, {"DATA", Points({{0, 0}, {1, 300}, {2, 301}})}});
    const std::vector<CPlotPoint> items = Interpolated("P.SPLINE_DATA[0]");
    ASSERT_FALSE(items.empty());
    // Both lists come from the same samples and no factors are given here, so a failed sample must
    // be missing from both alike.
    EXPECT_EQ(items, curves[0].m_points);
    EXPECT_GE(items.front().x, 1.0);
    // The step is the range of 2 times 0.99 / 160, or 0.012375. The first sample at or after x = 1
    // lies within one such step, and the bound allows two.
    EXPECT_LT(items.front().x, 1.0 + 2 * 0.99 / 160);
    EXPECT_EQ(items.back().x, 2.0);
}

// Optional limits for points whose x runs from 0 to 10, with the first and last sample expected
// from them.
struct NarrowingCase {
    std::optional<double> minX, maxX;
    double first, last;
};

// A limit counts only strictly inside the current range. MIN_X 10 would leave nothing and is
// ignored, as are -5 and 0. With MIN_X 3 and MAX_X 2 the range first becomes 3 to 10, and 2 is
// then no longer inside it.
TEST_F(SplineCurvesTest, MinAndMaxXOnlyNarrowTheRange) {
    const NarrowingCase cases[] = {
        {std::nullopt, std::nullopt, 0, 10}, {-5, std::nullopt, 0, 10}, {2, std::nullopt, 2, 10},
        {0, std::nullopt, 0, 10},            {10, std::nullopt, 0, 10}, {std::nullopt, 7, 0, 7},
        {std::nullopt, 10, 0, 10},           {std::nullopt, 20, 0, 10}, {std::nullopt, 0, 0, 10},
        {2, 7, 2, 7},
        // The upper end is tested against the narrowed lower one.
        {3, 2, 3, 10},
    };
    for (const NarrowingCase& c : cases) {
        SCOPED_TRACE("MIN_X " + (c.minX ? std::to_string(*c.minX) : "-") + ", MAX_X " +
                     (c.maxX ? std::to_string(*c.maxX) : "-"));
        // The points are given out of order, so the range has to come from their smallest and
        // largest x and not from the first and last item.
        json block = {{"DATA", Points({{10, 10}, {0, 0}, {5, 5}})}};
        if (c.minX) block["MIN_X"] = *c.minX;
        if (c.maxX) block["MAX_X"] = *c.maxX;
        ReadOne(block);
        ASSERT_FALSE(curves[0].m_points.empty());
        EXPECT_EQ(curves[0].m_points.front().x, c.first);
        EXPECT_EQ(curves[0].m_points.back().x, c.last);
    }
}

// The walk as it is meant: steps of h, of h / 5 from 1.1 h before the end, the end itself.
std::vector<double> ExpectedSamples(double xs, double xe, double h, bool endZone) {
    std::vector<double> xs_;
    // The sample is stored before the end test, so the start is in the list even for an empty
    // range. The step must be large enough to change x, or this loop would not end.
    for (double x = xs;;) {
        xs_.push_back(x);
        if (x >= xe) break;
        // With endZone false the step stays h up to the end, which is the cardinal curve's walk.
        x += endZone && x >= xe - 1.1 * h ? h / 5 : h;
        // Written as a negation so that a NaN is caught along with an overshoot. Either way x
        // becomes exactly xe, and the next turn stores it and stops.
        if (!(xe > x)) x = xe;
    }
    return xs_;
}

std::vector<double> Xs(const std::vector<CPlotPoint>& points) {
    std::vector<double> list;
    for (const CPlotPoint& point : points) list.push_back(point.x);
    return list;
}

TEST_F(SplineCurvesTest, SamplesStepByTheWidthAndFiveTimesAsDenselyAtTheEnd) {
    ReadOne({{"INTERPOL_MODE", "SPLINE"}, {"CURVE_DPX", 5}, {"DATA", Points({{0, 0}, {4, 3}, {7, 8}, {10, 6}})}});
    const std::vector<double> x = Xs(curves[0].m_points);
    const double h = 0.061875;
    // Ties the literal to its formula: range 10 times 0.99, divided by 160, which is a width of
    // 800 over a distance of 5.
    ASSERT_EQ(h, 10 * 0.99 / 160);
    // The doubles are compared exactly, so the helper has to add the same steps in the same order
    // as the reader. An equivalent formula such as start + k * h could differ in the last bits.
    EXPECT_EQ(x, ExpectedSamples(0, 10, h, true));
    ASSERT_GT(x.size(), 5u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], h);
    EXPECT_EQ(x.back(), 10.0);
    // Up to 9.93 the step is h, then h / 5 until the end is reached.
    const std::size_t zone = static_cast<std::size_t>(std::find_if(x.begin(), x.end(),
                                                                   [&](double v) { return v >= 10 - 1.1 * h; }) -
                                                      x.begin());
    // The step into the zone is still a full h, because the step length is chosen from the x it
    // starts at: 9.9 is before 9.9319, so the walk goes on to 9.961875.
    EXPECT_NEAR(x[zone - 1] - x[zone - 2], h, 1e-12);
    EXPECT_NEAR(x[zone + 1] - x[zone], h / 5, 1e-12);
    // Full steps give 162 samples, from 0 to 161 h = 9.961875. Short steps of 0.012375 add
    // 9.97425, 9.986625 and 9.999, and the next one overshoots and becomes 10, which makes 166.
    EXPECT_EQ(x.size(), 166u);
}

TEST_F(SplineCurvesTest, DistancesBelowTwoFallBackToTheirDefaults) {
    // The block is taken by value, so mode and points are added to a copy and each call starts
    // from just the distance key it was given.
    const auto samples = [&](json block, bool gdiplus) {
        chart().m_bGdiPlus = gdiplus;
        block["INTERPOL_MODE"] = "GDIPLUS";
        block["DATA"] = Points(kSquares);
        ReadOne(block);
        return curves[0].m_points.size();
    };
    const std::size_t curveDefault = samples(json::object(), false);
    // The default distance is 5, as the equal count for an explicit 5 confirms. A value of 1 is
    // replaced by it instead of giving a denser curve.
    EXPECT_EQ(curveDefault, ExpectedSamples(0, 4, 4 * 0.99 / 160, true).size());
    EXPECT_EQ(samples({{"CURVE_DPX", 1}}, false), curveDefault);
    EXPECT_EQ(samples({{"CURVE_DPX", 5}}, false), curveDefault);
    EXPECT_LT(samples({{"CURVE_DPX", 10}}, false), curveDefault);

    const std::size_t gdiplusDefault = samples(json::object(), true);
    // The default here is 20, so the step is 4 * 0.99 / 40 = 0.099 without a dense end: 41 samples
    // up to 3.96, and then 4 itself, 42 in all.
    EXPECT_EQ(gdiplusDefault, ExpectedSamples(0, 4, 4 * 0.99 / 40, false).size());
    EXPECT_EQ(samples({{"GDIPLUS_DPX", 1}}, true), gdiplusDefault);
    EXPECT_EQ(samples({{"GDIPLUS_DPX", 20}}, true), gdiplusDefault);
    EXPECT_EQ(samples({{"CURVE_DPX", 2}}, true), gdiplusDefault) << "the GDI+ mode has its own distance";
}

// The data ends at -0.1 just after positive values. In the cardinal form that last sample becomes
// 0, both in the element and in the written item, while the other mode keeps it.
TEST_F(SplineCurvesTest, TheCardinalCurveFormStepsEvenlyAndDoesNotDiveBelowZeroAtItsEnd) {
    const json block = {{"INTERPOL_MODE", "GDIPLUS"}, {"INTERPOL_RESULT", true},
                        {"DATA", Points({{0, 40}, {1, 30}, {2, 20}, {3, 10}, {4, -0.1}})}};
    chart().m_bGdiPlus = true;
    ReadOne(block);
    const std::vector<CPlotPoint>& points = curves[0].m_points;
    EXPECT_EQ(Xs(points), ExpectedSamples(0, 4, 4 * 0.99 / 40, false));
    ASSERT_GE(points.size(), 2u);
    // The sample before the end is still above zero, so the 0 that follows belongs to the end
    // point alone.
    EXPECT_GT(points[points.size() - 2].y, 0.0);
    EXPECT_EQ(points.back().y, 0.0);
    EXPECT_EQ(Interpolated("P.SPLINE_DATA[0]").back().y, 0.0);

    chart().m_bGdiPlus = false;
    ReadOne(block);
    EXPECT_NEAR(curves[0].m_points.back().y, -0.1, 1e-9) << "the normal mode keeps the value";
}

// The items are written in the units of the data, while the element's points and RESULT carry the
// factors. The largest x is 100 * 3.6 = 360 and the largest y is 48 * 2 = 96.
TEST_F(SplineCurvesTest, WrittenSamplesTimesTheFactorsAreTheElementsPoints) {
    harness.tree()["P"]["SPLINE_DATA"] = json::array();
    ReadOne({{"INTERPOL_RESULT", true}, {"INTERPOL_MODE", "akima"}, {"X_UNIT_KORR_FACTOR", 3.6}, {"Y_SCALE_FACTOR", 2},
             {"INTERPOL_DATA", Points({{-1, -1}, {-2, -2}, {-3, -3}, {-4, -4}, {-5, -5}, {-6, -6}, {-7, -7}})},
             {"DATA", Points({{0, 48}, {20, 46.6}, {40, 42.4}, {60, 35.4}, {80, 25.6}, {100, 13}})}});
    const std::vector<CPlotPoint> items = Interpolated("P.SPLINE_DATA[0]");
    const std::vector<CPlotPoint>& points = curves[0].m_points;
    // Seven old items are in the tree beforehand; any left over would make the lists differ in
    // length.
    ASSERT_EQ(items.size(), points.size()) << "earlier items are removed first";
    for (std::size_t k = 0; k < items.size(); ++k) {
        // Exact equality holds because the point is the written value times the factor, rounded
        // once. Scaling the data before interpolation would not guarantee this.
        EXPECT_EQ(items[k].x * 3.6, points[k].x);
        EXPECT_EQ(items[k].y * 2, points[k].y);
    }
    EXPECT_EQ(items.front().x, 0.0);
    EXPECT_EQ(items.back().x, 100.0);
    EXPECT_NEAR(items.back().y, 13.0, 1e-9);
    const json& result = *harness.At("P.SPLINE_DATA[0].RESULT");
    EXPECT_EQ(result.at("MIN_X"), 0.0);
    EXPECT_EQ(result.at("MAX_X"), 360.0);
    EXPECT_EQ(result.at("MIN_Y"), curves[0].MinY());
    EXPECT_EQ(result.at("MAX_Y"), 96.0);
    EXPECT_EQ(chart().GetElement("30_SPLINE000"), &curves[0]);
}

TEST_F(SplineCurvesTest, WithoutInterpolResultNothingIsWrittenBack) {
    ReadOne({{"INTERPOL_DATA", Points({{-1, -1}})}, {"DATA", Points({{0, 0}, {1, 1}})}});
    EXPECT_EQ(Interpolated("P.SPLINE_DATA[0]"), ToPoints({{-1, -1}}));
}

// A block without a usable spline still takes its place in the list, so the fourth block is named
// with 003. Its old items stay even though it asks for a result.
TEST_F(SplineCurvesTest, ShortBlocksGiveNoElementNoResultAndKeepTheirOldItems) {
    const json old = Points({{-1, -1}});
    Read({{{"INTERPOL_RESULT", true}, {"INTERPOL_DATA", old}, {"DATA", Points({{1, 1}})}},
          {{"INTERPOL_RESULT", true}, {"INTERPOL_DATA", old}},
          // Thinning leaves one point: no spline exists, so none is evaluated.
          {{"INTERPOL_RESULT", true}, {"INTERPOL_DATA", old}, {"DATA", Points({{1, 0}, {1, 5}, {1, 9}})}},
          {{"DATA", Points({{0, 0}, {1, 1}})}}});
    ASSERT_EQ(curves.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string block = "P.SPLINE_DATA[" + std::to_string(i) + "]";
        EXPECT_TRUE(curves[static_cast<std::size_t>(i)].m_points.empty());
        EXPECT_EQ(chart().GetElement(curves[static_cast<std::size_t>(i)].m_strName), nullptr);
        EXPECT_FALSE(Has(block + ".RESULT"));
        EXPECT_EQ(Interpolated(block), ToPoints({{-1, -1}}));
    }
    EXPECT_EQ(chart().GetElement("30_SPLINE003"), &curves[3]);
    // The two points are those of the last block, the one that produced a spline here.
    EXPECT_EQ(p().m_nSplinePoints, 2u);
}

// X and Y are carried from item to item and not reset between blocks. The first block reads (0, 4)
// and (2, 5). The second takes X 2 from it for (2, 1), then Y 1 for (3, 1).
TEST_F(SplineCurvesTest, AMissingCoordinateKeepsTheOneReadBeforeItAcrossBlocks) {
    Read({{{"DATA", json::array({{{"Y", 4}}, {{"X", 2}, {"Y", 5}}})}},
          {{"DATA", json::array({{{"Y", 1}}, {{"X", 3}}})}}});
    EXPECT_EQ(curves[0].m_points.front().x, 0.0);
    EXPECT_EQ(curves[0].m_points.front().y, 4.0);
    EXPECT_EQ(SplineX(), (std::vector<double>{2, 3}));
    EXPECT_EQ(SplineY(), (std::vector<double>{1, 1}));
}

// The cache is compared after sorting and by interpolation type, so neither the order of the
// points nor the letter case of the mode causes a rebuild.
TEST_F(SplineCurvesTest, TheSamePointsAgainReuseTheCachedSpline) {
    const json block = {{"INTERPOL_MODE", "SPLINE"}, {"DATA", Points({{0, 0}, {1, 2}, {2, 1}, {3, 3}})}};
    ReadOne(block);
    const double* cachedX = p().m_pSplineX.get();
    const gsl_spline* cachedSpline = p().m_pSpline.get();
    const std::vector<CPlotPoint> first = curves[0].m_points;

    // The next request with the same points in another order: the new arrays are let go, so the
    // cached ones stay where they were (a rebuilt cache would hold the new arrays).
    ReadOne({{"INTERPOL_MODE", "spline"}, {"DATA", Points({{3, 3}, {1, 2}, {0, 0}, {2, 1}})}});
    EXPECT_EQ(p().m_pSplineX.get(), cachedX);
    EXPECT_EQ(p().m_pSpline.get(), cachedSpline);
    EXPECT_EQ(curves[0].m_points, first);

    // Each row differs from the read before it in one respect: a last y of 4 instead of 3, then
    // the type, then the number of points. Reordering the rows would mix these causes.
    const struct {
        const char* what;
        json block;
    } changes[] = {
        {"another point", {{"INTERPOL_MODE", "SPLINE"}, {"DATA", Points({{0, 0}, {1, 2}, {2, 1}, {3, 4}})}}},
        {"another type", {{"INTERPOL_MODE", "POLYNOM"}, {"DATA", Points({{0, 0}, {1, 2}, {2, 1}, {3, 4}})}}},
        {"another count", {{"INTERPOL_MODE", "POLYNOM"}, {"DATA", Points({{0, 0}, {1, 2}, {2, 1}})}}},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // Taken anew for each row, since the previous row has just replaced the cache.
        const double* before = p().m_pSplineX.get();
        ReadOne(change.block);
        EXPECT_NE(p().m_pSplineX.get(), before);
    }
}

// A refusal must also drop the spline that was cached before, so that no later evaluation uses a
// spline for other points.
TEST_F(SplineCurvesTest, ASplineGslRefusesCachesNothing) {
    const auto arrays = [](const std::vector<double>& values) {
        std::unique_ptr<double[]> list(new double[values.size()]);
        std::copy(values.begin(), values.end(), list.get());
        return list;
    };
    // Fills the cache first; without this the null checks below would hold even if a refusal
    // cleared nothing.
    ASSERT_TRUE(p().SetSplineData(gsl_interp_linear, 2, arrays({0, 1}), arrays({0, 1})));
    ASSERT_NE(p().m_pSpline, nullptr);

    const struct {
        const char* what;
        const gsl_interp_type* type;
        std::vector<double> x;
    } refused[] = {
        {"x not increasing", gsl_interp_cspline, {0, 2, 1}},
        {"too few points for the type", gsl_interp_akima, {0, 1, 2, 3}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(p().SetSplineData(c.type, c.x.size(), arrays(c.x), arrays(c.x)));
        EXPECT_EQ(p().m_pSpline, nullptr);
        EXPECT_EQ(p().m_pAccel, nullptr);
        EXPECT_EQ(p().m_pSplineX, nullptr);
        EXPECT_EQ(p().m_nSplinePoints, 0u);
    }

    // A null argument leaves the arrays with the caller.
    std::unique_ptr<double[]> x = arrays({0, 1});
    std::unique_ptr<double[]> y;
    // The moved-from x is checked afterwards on purpose. The call takes its arrays by reference to
    // the owner, so they change hands only when the function accepts them, and the same x can be
    // passed again below.
    EXPECT_FALSE(p().SetSplineData(gsl_interp_linear, 2, std::move(x), std::move(y)));
    EXPECT_NE(x, nullptr);
    EXPECT_FALSE(p().SetSplineData(nullptr, 2, std::move(x), arrays({0, 1})));
    EXPECT_NE(x, nullptr);
}

// Each walk must end within its budget, whatever the numbers; a hang is the CTest timeout's.
struct EndingCase {
    const char* what;
    int picWidth;
    json block;
    std::map<std::string, double> doubles;  // answered by the host in place of the tree's
    // The largest number of points allowed. The 169 is the bound for width 800 and distance 5: 800
    // / 4.95 rounds up to 162, plus 7.
    std::size_t most;
    // Either both are set or neither is, because the check of the last one depends on the first.
    std::optional<double> first, last;
};

// The rows aim at steps that cannot advance x. A range of 1e-322 divided by 160 rounds to 0, a
// step of about 619 is lost beside 1e20, and the range from -1.7e308 to 1.7e308 overflows to
// infinity. The widest picture would need about a billion samples and has to stay within a
// million.
TEST_F(SplineCurvesTest, EverySamplingEndsWithinItsBudget) {
    const json line = Points({{0, 0}, {10, 1}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const EndingCase cases[] = {
        {"width 0", 0, {{"DATA", line}}, {}, 2, 0.0, 10.0},
        {"negative width", -800, {{"DATA", line}}, {}, 2, 0.0, 10.0},
        {"GDI+ mode, negative width", -800, {{"INTERPOL_MODE", "GDIPLUS"}, {"DATA", Points(kSquares)}}, {}, 2, 0.0, 4.0},
        {"huge distance", 800, {{"CURVE_DPX", INT_MAX}, {"DATA", line}}, {}, 2, 0.0, 10.0},
        {"a zero step", 800, {{"DATA", Points({{0, 0}, {1e-322, 0}})}}, {}, 169, 0.0, 1e-322},
        {"a step too small to change x", 800, {{"DATA", Points({{1e20, 0}, {1e20 + 1e5, 1}})}}, {}, 169, 1e20, 1e20 + 1e5},
        {"the whole double range", 800, {{"DATA", Points({{-1.7e308, 0}, {1.7e308, 1}})}}, {}, 169, -1.7e308, 1.7e308},
        {"the widest picture", INT_MAX, {{"CURVE_DPX", 2}, {"DATA", line}}, {}, 1000000, 0.0, 10.0},
        {"a NaN x", 800, {{"DATA", Points({{0, 0}, {5, 1}, {10, 2}})}}, {{"P.SPLINE_DATA[0].DATA[1].X", nan}}, 169,
         std::nullopt, std::nullopt},
        {"infinite ends", 800, {{"DATA", Points({{0, 0}, {5, 1}, {10, 2}})}},
         {{"P.SPLINE_DATA[0].DATA[0].X", -inf}, {"P.SPLINE_DATA[0].DATA[2].X", inf}}, 169, std::nullopt,
         std::nullopt},
        {"NaN range ends", 800, {{"DATA", line}},
         {{"P.SPLINE_DATA[0].MIN_X", nan}, {"P.SPLINE_DATA[0].MAX_X", nan}}, 169, 0.0, 10.0},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.what);
        p().m_nPicWidth = c.picWidth;
        // On for every row, but it matters just for the one with the GDIPLUS mode; the others name
        // no mode and are linear.
        chart().m_bGdiPlus = true;
        // Replaced for each row, so a NaN from one row does not reach the next.
        harness.doubles = c.doubles;
        ReadOne(c.block);
        const std::vector<CPlotPoint>& points = curves[0].m_points;
        EXPECT_LE(points.size(), c.most);
        // Rows with a NaN or infinite coordinate have no expected ends; for them the count alone
        // is checked, and an empty curve passes.
        if (c.first) {
            ASSERT_FALSE(points.empty());
            EXPECT_EQ(points.front().x, *c.first);
            EXPECT_EQ(points.back().x, *c.last);
        }
    }
}

// The range cancels out because the step is proportional to it. The last 1.1 h holds 5.5 short
// steps, so at most six are needed there, and the 7 covers them.
TEST_F(SplineCurvesTest, NormalSamplingStaysWithinTheWidthsCount) {
    // ⌈PIC_WIDTH / (0.99 × dpx)⌉ + 7 whatever the range, here over the whole of one decade.
    const struct {
        int picWidth, dpx;
        double xs, xe;
    } cases[] = {{800, 5, 0, 10}, {800, 2, 0, 1e-300}, {16, 2, 1e20, 1e20 + 1e6}, {1000, 3, -1, 1}, {30000, 2, 0, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picWidth) + " / " + std::to_string(c.dpx));
        p().m_nPicWidth = c.picWidth;
        ReadOne({{"CURVE_DPX", c.dpx}, {"DATA", Points({{c.xs, 0}, {c.xe, 0}})}});
        const double bound = std::ceil(c.picWidth / (0.99 * c.dpx)) + 7;
        EXPECT_LE(static_cast<double>(curves[0].m_points.size()), bound);
        ASSERT_FALSE(curves[0].m_points.empty());
        // The end is met exactly even near 1e20, where neighbouring doubles are 16384 apart.
        EXPECT_EQ(curves[0].m_points.back().x, c.xe);
    }
}

}  // namespace
