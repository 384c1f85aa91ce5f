/*
 * Builds plot elements (curves, closed polygons, point sets, text sets) in memory and checks their
 * extents, point editing, copying, comparison and mapping to pixels. Variants of one behaviour sit
 * in case tables, whose rows feed the parameterized tests; a row holds either plain values or a
 * small function that builds or changes an element, so each test starts from fresh objects. The
 * stored extent fields and the getters over them are checked separately, because the flags set
 * before or after a point decide what each shows. Pixel tests share a fixture whose axis ranges
 * make the expected positions easy to work out by hand.
 */
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"

namespace {

const double kNaN = std::nan("");

// Takes the host base, so curves and polygons can both be passed, and returns a copy that compares
// directly with an expected vector.
std::vector<CPlotPoint> PointsOf(const CPointHost& host) { return host.m_points; }

// ---- Extents ---------------------------------------------------------------------------------

struct ExtentsCase {
    // Becomes the test name suffix through the generator at the instantiation, so it must be
    // unique in the table and hold only characters gtest accepts in a name.
    const char* name;
    // A factory rather than an element: the table is const and elements are held by unique_ptr, so
    // each test makes its own.
    std::function<std::unique_ptr<CBaseCurve>()> make;
    double minX, maxX, minY, maxY;  // the value getters
    // When false, the bool getters must return false and leave their output argument as it was,
    // even though the value getters still give the numbers above.
    bool reports;                   // the bool getters
};

// The hook runs before the first point is added, because flags such as m_bCalcExtents take effect
// while points go in; setting them afterwards gives another result, as
// ClearingTheFlagAfterAPointFreezesTheFields shows.
std::unique_ptr<CBaseCurve> CurveWith(std::vector<CPlotPoint> points,
                                      std::function<void(CPointCurve&)> before = {}) {
    auto curve = std::make_unique<CPointCurve>();
    if (before) before(*curve);
    // The index is the current size, so each call appends.
    for (const CPlotPoint& p : points) curve->SetPoint(static_cast<int>(curve->m_points.size()), p.x, p.y);
    return curve;
}

// The same two points for both flag values: with the flag the getters give 1 to 4 and 1 to 2,
// without it they give zeros.
std::unique_ptr<CBaseCurve> PolygonWith(bool useExtents) {
    auto polygon = std::make_unique<CClosedPolygon>();
    polygon->m_bUseExtents = useExtents;
    polygon->SetPoint(0, 1, 1);
    polygon->SetPoint(1, 4, 2);
    return polygon;
}

const ExtentsCase kExtentsCases[] = {
    {"SinglePointWidensMaxima", [] { return CurveWith({{2, 3}}); }, 2, 2.1, 3, 3.15, true},
    {"Hidden", [] { return CurveWith({{2, 3}}, [](CPointCurve& c) { c.m_bHidden = true; }); },
     0, 0, 0, 0, true},
    {"ExtentsOffBeforeThePoint",
     [] { return CurveWith({{2, 3}}, [](CPointCurve& c) { c.m_bCalcExtents = false; }); },
     0, 0, 0, 0, true},
    {"NoPoints", [] { return CurveWith({}); }, 0, 1.0, 0, 1.0, true},
    {"Range", [] { return CurveWith({{1, 5}, {-2, 7}, {4, 6}}); }, -2, 4, 5, 7, true},
    {"NaNPointsTakeNoPart", [] { return CurveWith({{kNaN, kNaN}, {1, 2}, {3, kNaN}, {kNaN, 4}}); },
     1, 3, 2, 4, true},
    {"PointSet", [] { auto s = std::make_unique<CPointSet>(); s->SetPoint(0, 2, 3); return std::unique_ptr<CBaseCurve>(std::move(s)); },
     2, 2.1, 3, 3.15, true},
    {"AreaPolygonWithoutExtents", [] { return PolygonWith(false); }, 0, 0, 0, 0, true},
    {"BarPolygonWithExtents", [] { return PolygonWith(true); }, 1, 4, 1, 2, true},
    {"TextSet", [] { return std::make_unique<CTextSet>(); }, 0, 1.0, 0, 1.0, false},
    {"TextSetInDataCoordinates",
     [] {
         auto t = std::make_unique<CTextSet>();
         t->m_bDataCoords = true;
         // Equal x limits show that the widening to 2.1 applies to text as well, while the y range
         // from -1 to 5 has a width and stays as it is.
         t->m_dMinX = t->m_dMaxX = 2;
         t->m_dMinY = -1;
         t->m_dMaxY = 5;
         return std::unique_ptr<CBaseCurve>(std::move(t));
     },
     2, 2.1, -1, 5, false},
};

// The instantiation prefix names this suite Elements/Extents, which keeps it apart from the plain
// TEST(Extents, ...) below.
class Extents : public testing::TestWithParam<ExtentsCase> {};

TEST_P(Extents, GettersReportTheTable) {
    const ExtentsCase& c = GetParam();
    const std::unique_ptr<CBaseCurve> element = c.make();
    // Compared within a few units in the last place, since a widened maximum is computed and may
    // not match the literal 2.1 or 3.15 bit for bit.
    EXPECT_DOUBLE_EQ(element->MinX(), c.minX);
    EXPECT_DOUBLE_EQ(element->MaxX(), c.maxX);
    EXPECT_DOUBLE_EQ(element->MinY(), c.minY);
    EXPECT_DOUBLE_EQ(element->MaxY(), c.maxY);

    // A value no row expects, so that an output written by a getter returning false would show.
    const double untouched = -12345.0;
    double outs[4] = {untouched, untouched, untouched, untouched};
    EXPECT_EQ(element->GetMinX(outs[0]), c.reports);
    EXPECT_EQ(element->GetMaxX(outs[1]), c.reports);
    EXPECT_EQ(element->GetMinY(outs[2]), c.reports);
    EXPECT_EQ(element->GetMaxY(outs[3]), c.reports);
    const double expected[4] = {c.minX, c.maxX, c.minY, c.maxY};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(outs[i], c.reports ? expected[i] : untouched) << i;
}

INSTANTIATE_TEST_SUITE_P(Elements, Extents, testing::ValuesIn(kExtentsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the flag off, neither the appended 9, -9 nor the replaced first point moves the stored
// fields, which stay at 2 and 3. MaxX() still gives 0, because the getter looks at the flag and
// not just at the fields.
TEST(Extents, ClearingTheFlagAfterAPointFreezesTheFields) {
    CPointCurve curve;
    curve.SetPoint(0, 2, 3);
    curve.m_bCalcExtents = false;
    curve.SetPoint(1, 9, -9);
    curve.SetPoint(0, 5, 5);
    EXPECT_EQ(curve.m_dMinX, 2);
    EXPECT_EQ(curve.m_dMaxX, 2);
    EXPECT_EQ(curve.m_dMinY, 3);
    EXPECT_EQ(curve.m_dMaxY, 3);
    EXPECT_EQ(curve.MaxX(), 0);
    // Without the flag, recomputing leaves the empty extents.
    curve.CalcExtents();
    // The empty extents are inverted, minimum above maximum, so that the first value taken in
    // replaces both.
    EXPECT_EQ(curve.m_dMinX, DBL_MAX);
    EXPECT_EQ(curve.m_dMaxY, -DBL_MAX);
}

// ---- Points ----------------------------------------------------------------------------------

struct SetPointCase {
    const char* name;
    int index;
    CPlotPoint point;
    std::vector<CPlotPoint> expected;
    double minX, maxX, minY, maxY;
};

// Rows start from the points {0, 0} and {4, 2}. An index past the end appends without leaving a
// gap, so 5 lands at position 2. Replacing {0, 0} by {3, 1} raises the minima to 3 and 1, which
// only a recomputation over the remaining points can give; widening the old range would keep 0.
const SetPointCase kSetPointCases[] = {
    {"BeyondTheEndAppends", 5, {7, -1}, {{0, 0}, {4, 2}, {7, -1}}, 0, 7, -1, 2},
    {"AtTheEndAppends", 2, {1, 1}, {{0, 0}, {4, 2}, {1, 1}}, 0, 4, 0, 2},
    {"ExistingIndexReplacesAndRecomputes", 0, {3, 1}, {{3, 1}, {4, 2}}, 3, 4, 1, 2},
    {"NegativeIndexIsIgnored", -1, {9, 9}, {{0, 0}, {4, 2}}, 0, 4, 0, 2},
};

class SetPoint : public testing::TestWithParam<SetPointCase> {};

TEST_P(SetPoint, ReplacesOrAppends) {
    const SetPointCase& c = GetParam();
    CPointCurve curve;
    curve.SetPoint(0, 0, 0);
    curve.SetPoint(1, 4, 2);
    curve.SetPoint(c.index, c.point.x, c.point.y);
    EXPECT_EQ(PointsOf(curve), c.expected);
    EXPECT_EQ(curve.m_dMinX, c.minX);
    EXPECT_EQ(curve.m_dMaxX, c.maxX);
    EXPECT_EQ(curve.m_dMinY, c.minY);
    EXPECT_EQ(curve.m_dMaxY, c.maxY);
}

INSTANTIATE_TEST_SUITE_P(Elements, SetPoint, testing::ValuesIn(kSetPointCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Points, GetPointClearPointsAndReserve) {
    CPointSet set;
    // A negative count is accepted without effect, and reserving room adds no points.
    set.ReservePoints(-3);
    set.ReservePoints(100);
    EXPECT_TRUE(set.m_points.empty());
    set.SetPoint(0, 1.5, -2.5);
    double x = 0, y = 0;
    EXPECT_TRUE(set.GetPoint(0, x, y));
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, -2.5);
    EXPECT_FALSE(set.GetPoint(1, x, y));
    EXPECT_FALSE(set.GetPoint(-1, x, y));
    set.ClearPoints();
    EXPECT_TRUE(set.m_points.empty());
    // Clearing must also reset the extents, or the next points would be merged with the range of
    // the removed ones.
    EXPECT_EQ(set.m_dMinX, DBL_MAX);
    EXPECT_EQ(set.m_dMaxX, -DBL_MAX);
}

// ---- CopyFrom, copies, IsEqual -----------------------------------------------------------------

TEST(CopyFrom, TakesPointsExtentsAndStyleButKeepsIdentity) {
    CPointCurve source;
    source.SetPoint(0, 1, 1);
    source.SetPoint(1, 4, 2);
    source.m_style.m_crLine = 0x0000FF;
    source.m_style.m_nWidth = 3;
    source.m_strLabel = "label";
    source.m_bShowLabel = true;
    source.m_strName = "source";
    source.m_bHidden = true;
    source.m_nAxis = AXIS_Y2;
    source.m_bGdiplusCurve = true;

    // The target differs from the source in what must be kept (name, fill, flags), and has more
    // points than the source, so leftovers past the second point would show.
    CPointCurve target;
    target.m_strName = "30_SPLINE000";
    target.m_bFill = true;
    target.m_bCalcExtents = false;
    for (int i = 0; i < 5; ++i) target.SetPoint(i, 10 + i, 20 + i);

    target.CopyFrom(&source);
    EXPECT_EQ(PointsOf(target), (std::vector<CPlotPoint>{{1, 1}, {4, 2}}));
    // The extents are copied, not recomputed: the target's m_bCalcExtents is off, and it still
    // gets the source's 1 to 4.
    EXPECT_EQ(target.m_dMinX, 1);
    EXPECT_EQ(target.m_dMaxX, 4);
    EXPECT_EQ(target.m_dMinY, 1);
    EXPECT_EQ(target.m_dMaxY, 2);
    EXPECT_EQ(target.m_style.m_crLine, 0x0000FFu);
    EXPECT_EQ(target.m_style.m_nWidth, 3);
    EXPECT_EQ(target.m_strLabel, "label");
    EXPECT_TRUE(target.m_bShowLabel);
    EXPECT_EQ(target.m_strName, "30_SPLINE000");
    EXPECT_FALSE(target.m_bHidden);
    EXPECT_FALSE(target.m_bCalcExtents);
    EXPECT_EQ(target.m_nAxis, AXIS_Y);
    EXPECT_TRUE(target.m_bFill);
    EXPECT_FALSE(target.m_bGdiplusCurve);

    // Null and the element itself must both leave the target alone; a copy that cleared first
    // would lose its two points on the self copy.
    target.CopyFrom(nullptr);
    target.CopyFrom(&target);
    EXPECT_EQ(target.m_points.size(), 2u);
}

TEST(CopyFrom, TextSetTakesFontItemsAndFlagsButKeepsAlignment) {
    platform::LogFont lf;
    lf.lfHeight = -30;
    lf.SetFaceName("Courier New");
    // The handle keeps ownership; the text set gets a raw pointer and makes a font of its own from
    // it.
    const platform::FontHandle font = platform::CreateFontIndirect(lf);
    CTextSet source(font.get());
    source.SetText(0, "a", {1, 2, 3, 4});
    source.m_bTransparent = false;
    source.m_nTextAlign = 6;
    source.m_dMinX = 7;

    CTextSet target;
    target.SetText(0, "x", {0, 0, 1, 1});
    // A second item, so that the copy has to shrink the list to the single item of the source.
    target.SetText(1, "y", {0, 0, 1, 1});
    target.m_nTextAlign = 2;
    target.CopyFrom(&source);
    ASSERT_EQ(target.m_items.size(), 1u);
    EXPECT_EQ(target.m_items[0].m_strText, "a");
    EXPECT_EQ(target.m_items[0].m_dRight, 3.0);
    ASSERT_TRUE(target.m_font);
    EXPECT_EQ(target.m_font->GetLogFont(), lf);
    // Equal description but a different object: each set holds its own font, and neither depends
    // on the other's lifetime.
    EXPECT_NE(target.m_font.get(), source.m_font.get());
    EXPECT_FALSE(target.m_bTransparent);
    EXPECT_EQ(target.m_dMinX, 7);
    EXPECT_EQ(target.m_nTextAlign, 2);

    // A copy takes the same and starts with alignment 0.
    const std::unique_ptr<CBaseCurve> clone = source.Clone();
    const auto* copy = dynamic_cast<const CTextSet*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_nTextAlign, 0);
    EXPECT_EQ(copy->m_items.size(), 1u);
    ASSERT_TRUE(copy->m_font);
    EXPECT_EQ(copy->m_font->GetLogFont(), lf);
}

// Unlike CopyFrom, a clone also takes over the name, the hidden flag, the axis and the fill.
TEST(Clone, KeepsTheClassAndCopiesIdentityAndPoints) {
    CClosedPolygon bar;
    bar.m_strName = "15_BAR000";
    bar.m_bHidden = true;
    bar.m_nAxis = AXIS_Y2;
    bar.m_bUseExtents = true;
    bar.m_bFill = true;
    bar.SetPoint(0, 1, 2);
    const std::unique_ptr<CBaseCurve> clone = bar.Clone();
    // Clone returns the base type, so the cast proves that the polygon was not cut down to a plain
    // curve.
    const auto* copy = dynamic_cast<const CClosedPolygon*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_strName, "15_BAR000");
    EXPECT_TRUE(copy->m_bHidden);
    EXPECT_EQ(copy->m_nAxis, AXIS_Y2);
    EXPECT_TRUE(copy->m_bUseExtents);
    EXPECT_TRUE(copy->m_bFill);
    EXPECT_EQ(PointsOf(*copy), PointsOf(bar));
    EXPECT_EQ(copy->m_dMaxY, 2);
}

struct IsEqualCase {
    const char* name;
    std::function<void(CPointCurve&)> changeOther;
    bool equal;
};

// The extra point 2, 1.5 lies inside 1 to 4 by 1 to 2, so the extents stay the same and the curves
// count as equal despite different points. Raising the top from 2 to 2.5 makes them unequal, while
// style and name have no say.
const IsEqualCase kIsEqualCases[] = {
    {"SameExtentsOtherPoints", [](CPointCurve& o) { o.SetPoint(2, 2, 1.5); }, true},
    {"OtherLabel", [](CPointCurve& o) { o.m_strLabel = "x"; }, false},
    {"OtherShowLabel", [](CPointCurve& o) { o.m_bShowLabel = true; }, false},
    {"OtherExtents", [](CPointCurve& o) { o.SetMaxY(2.5); }, false},
    {"OtherStyleAndName", [](CPointCurve& o) { o.m_style.m_nWidth = 9; o.m_strName = "n"; }, true},
};

class IsEqual : public testing::TestWithParam<IsEqualCase> {};

TEST_P(IsEqual, ComparesLabelAndExtentsOnly) {
    CPointCurve one;
    one.SetPoint(0, 1, 1);
    one.SetPoint(1, 4, 2);
    CPointCurve other;
    other.SetPoint(0, 1, 1);
    other.SetPoint(1, 4, 2);
    GetParam().changeOther(other);
    // Asked both ways round, since the answer must not depend on which element is the caller.
    EXPECT_EQ(one.IsEqual(&other), GetParam().equal);
    EXPECT_EQ(other.IsEqual(&one), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Elements, IsEqual, testing::ValuesIn(kIsEqualCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IsEqual, NullAndOtherFamilies) {
    CPointCurve curve;
    CTextSet texts;
    EXPECT_FALSE(curve.IsEqual(nullptr));
    EXPECT_FALSE(texts.IsEqual(nullptr));
    // Across families only the base part counts.
    EXPECT_TRUE(curve.IsEqual(&texts));
    EXPECT_TRUE(texts.IsEqual(&curve));
    // Between two text sets the transparency counts as well, so differing in that alone makes them
    // unequal.
    CTextSet opaque;
    opaque.m_bTransparent = false;
    EXPECT_FALSE(texts.IsEqual(&opaque));
}

// ---- Device positions --------------------------------------------------------------------------

// A chart whose x and y axes map 0 .. 100 onto pixels 0 .. 100 one to one.
class OneToOneChart : public testing::Test {
protected:
    // Pixel y runs downward, so value 25 on the first y axis lands at 100 - 25 = 75. The second y
    // axis covers only 0 to 50, which puts the same 25 at pixel 50 and lets a test tell the two
    // axes apart.
    void SetUp() override {
        chart.m_rcPlot = {0, 0, 100, 100};
        chart.m_dCurMinX = chart.m_dCurMinY = chart.m_dCurMinY2 = 0;
        chart.m_dCurMaxX = chart.m_dCurMaxY = 100;
        chart.m_dCurMaxY2 = 50;
    }
    CPlotChartCtrl chart;
};

struct BracketCase {
    const char* name;
    std::vector<double> xs;
    int x;
    int left, right;  // -1: left unchanged
};

// The neighbours are strictly left and right of the probe: with points at 10, 40, 45, 60 and 90, a
// probe at 50 gives 45 and 60, and a point at 50 itself counts for neither side. A side without a
// point keeps the caller's value. With no points, the default extents 0 to 1 are mapped instead.
const BracketCase kBracketCases[] = {
    {"NearestOnEachSide", {10, 40, 45, 60, 90}, 50, 45, 60},
    {"PointAtTheProbeIsIgnored", {50, 30, 70}, 50, 30, 70},
    {"OnlyAPointAtTheProbe", {50}, 50, -1, -1},
    {"NothingOnTheLeft", {60, 90}, 50, -1, 60},
    {"NoPointsGivesTheExtents", {}, 50, 0, 1},
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Bracket : public OneToOneChart, public testing::WithParamInterface<BracketCase> {};

TEST_P(Bracket, PointClasses) {
    const BracketCase& c = GetParam();
    CPointCurve curve;
    for (double x : c.xs) curve.SetPoint(static_cast<int>(curve.m_points.size()), x, 1);
    int left = -1, right = -1;
    // The call returns true even when neither side was found, so a caller has to preset left and
    // right to notice that.
    EXPECT_TRUE(curve.GetXBracket(chart, left, right, c.x, 0));
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
}

INSTANTIATE_TEST_SUITE_P(Elements, Bracket, testing::ValuesIn(kBracketCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OneToOneChart, TextSetBracketIsTheFirstBoxHolding) {
    CTextSet texts;
    int left = 7, right = 7;
    // An empty set writes zeros to both outputs, unlike a miss among existing items, which leaves
    // them alone (checked further down).
    EXPECT_FALSE(texts.GetXBracket(chart, left, right, 5, 5));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);

    texts.SetText(0, "a", {0, 0, 10, 10});
    texts.SetText(1, "b", {5, 5, 20, 20});
    // Coordinates far outside int must be clamped to INT_MIN and INT_MAX. Being last, this box is
    // reached only when the two before it do not hold the probe.
    texts.m_items.push_back({"huge", -1e300, -1e300, 1e300, 1e300});
    // Left and top edges belong to a box, right and bottom do not: 5, 5 lies in both small boxes
    // and the first wins, while 10, 10 is already outside "a" and falls to "b".
    struct { int x, y; bool found; int left, right; } probes[] = {
        {5, 5, true, 0, 10}, {10, 10, true, 5, 20}, {0, 0, true, 0, 10},
        {30, 30, true, INT_MIN, INT_MAX}};
    for (const auto& p : probes) {
        left = right = 7;
        EXPECT_EQ(texts.GetXBracket(chart, left, right, p.x, p.y), p.found);
        EXPECT_EQ(left, p.left);
        EXPECT_EQ(right, p.right);
    }
    // Without the huge box, 20, 5 hits nothing: it is right of "a" and on the excluded right edge
    // of "b".
    texts.m_items.pop_back();
    left = right = 7;
    EXPECT_FALSE(texts.GetXBracket(chart, left, right, 20, 5));
    EXPECT_EQ(left, 7);

    // In data coordinates the boxes are mapped: y runs upward.
    texts.m_bDataCoords = true;
    // Top 80 maps to pixel 20 and bottom 60 to pixel 40, so the probe 15, 25 is inside.
    texts.m_items = {{"d", 10, 80, 30, 60}};  // device box 10, 20, 30, 40
    EXPECT_TRUE(texts.GetXBracket(chart, left, right, 15, 25));
    EXPECT_EQ(left, 10);
    EXPECT_EQ(right, 30);
}

TEST_F(OneToOneChart, YToPixelOnAxisPicksTheAxis) {
    EXPECT_EQ(YToPixelOnAxis(chart, 25, AXIS_Y), 75);
    EXPECT_EQ(YToPixelOnAxis(chart, 25, AXIS_Y2), 50);
    // An axis that is not a y axis gives 0, whether it is the x axis or a number outside the known
    // ones.
    EXPECT_EQ(YToPixelOnAxis(chart, 25, AXIS_X), 0);
    EXPECT_EQ(YToPixelOnAxis(chart, 25, 3), 0);
}

// ---- Text sets -------------------------------------------------------------------------------

TEST(TextSet, ConstructorsMakeTheirOwnFont) {
    const CTextSet plain;
    ASSERT_TRUE(plain.m_font);
    EXPECT_EQ(plain.m_font->GetLogFont().FaceName(), "Arial");
    EXPECT_EQ(plain.m_font->GetLogFont().lfHeight, -11);
    EXPECT_TRUE(plain.m_bTransparent);
    EXPECT_FALSE(plain.m_bDataCoords);

    // A null font is accepted and leaves the set without one, whereas the default constructor
    // creates Arial.
    EXPECT_FALSE(CTextSet(nullptr).m_font);

    platform::LogFont lf;
    lf.lfHeight = 20;
    lf.lfWeight = 700;
    lf.SetFaceName("Times New Roman");
    const platform::FontHandle font = platform::CreateFontIndirect(lf);
    const CTextSet fromFont(font.get());
    ASSERT_TRUE(fromFont.m_font);
    EXPECT_NE(fromFont.m_font.get(), font.get());
    EXPECT_EQ(fromFont.m_font->GetLogFont(), lf);
}

// Index 3 on an empty set appends at position 0, -1 is dropped, 1 equals the size by then and
// appends, and 0 replaces both text and box. Two items remain.
TEST(TextSet, SetTextReplacesOrAppends) {
    CTextSet texts;
    texts.SetText(3, "first", {1, 2, 3, 4});
    texts.SetText(-1, "ignored", {0, 0, 0, 0});
    texts.SetText(1, "second", {5, 6, 7, 8});
    texts.SetText(0, "replaced", {-1, -2, -3, -4});
    ASSERT_EQ(texts.m_items.size(), 2u);
    EXPECT_EQ(texts.m_items[0].m_strText, "replaced");
    EXPECT_EQ(texts.m_items[0].m_dLeft, -1.0);
    EXPECT_EQ(texts.m_items[0].m_dBottom, -4.0);
    EXPECT_EQ(texts.m_items[1].m_strText, "second");
    EXPECT_EQ(texts.m_items[1].m_dTop, 6.0);
}

}  // namespace
