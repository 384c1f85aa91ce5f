/*
 * Checks the arithmetic behind the chart's axes: choosing a round step, rounding a range to it,
 * counting and enumerating tick values, and turning values into pixels. The scaling tests attach a
 * curve, scale the axes and then read the chart's current range, tick count and step. Tick
 * sequences are compared with a plain loop that adds one step at a time, which is the reference
 * for jumps of any length. The transform tests set the current range directly and need no data.
 */
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/nice_scale.h"
#include "chart/plot_chart_ctrl.h"
#include "chart/tick_sequence.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"

namespace {

// Initialized at run time, since std::nan is not constexpr. It has to stay above the tables that
// use it, because globals of one file are initialized in the order of their definitions.
const double kNaN = std::nan("");
constexpr double kNone = 0.0;  // the "not given" step

// ---- NiceStep --------------------------------------------------------------------------------

struct NiceStepCase {
    double range;
    int intervals;
    double step;
};

// Raw quotients are not simply raised to 1, 2 or 5 times a power of ten: 0.037 becomes 0.05 and 25
// becomes 50, yet 2 over 5 keeps its quotient 0.4. An empty range has no quotient to round and
// gets step 1 for either interval count.
const NiceStepCase kNiceStepCases[] = {
    {37, 10, 5},     {37, 5, 10},   {100, 10, 10}, {100, 5, 20}, {1.5, 10, 0.2},
    {0.37, 10, 0.05}, {250, 10, 50}, {7, 5, 2},     {1, 10, 0.1}, {0, 10, 1},
    {0, 5, 1},       {2, 5, 0.4},   {5, 5, 1},     {1e308, 10, 1e307},
};

TEST(NiceStep, ExampleTable) {
    for (const NiceStepCase& c : kNiceStepCases)
        EXPECT_DOUBLE_EQ(NiceStep(c.range, c.intervals), c.step)
            << c.range << " with " << c.intervals;
}

// ---- Scaling ---------------------------------------------------------------------------------

struct ScalingCase {
    const char* name;
    std::vector<CPlotPoint> data;
    int dataAxis;  // the curve's y axis
    double minX, maxX, stepX;
    int width, height;
    bool fromZero;      // ScaleAxesFromZero instead of ScaleAxes
    int axis;           // the axis checked
    double min, max;    // its range afterwards
    // The step of a row follows from its range and this count as (max - min) / (ticks - 1): 0 to
    // 40 with 9 ticks gives 5, and 0 to 0 with one tick gives 0 / 0, which is why that row expects
    // NaN.
    int ticks;          // its tick positions
    double step;        // its tick spacing
};

// As a limit this means that the data decides: -kFree leaves the minimum open and kFree the
// maximum.
constexpr double kFree = DBL_MAX;

// For Positive, the axis starts at 0 because no data is negative, 37 over 10 intervals gives step
// 5, and 37 is rounded up to 40, hence 9 ticks. A given minimum or one on the second axis is
// rounded up instead: 3.2 becomes 5 and 12 becomes 15. All-negative data mirrors the first case,
// with the maximum drawn to 0. A side of 160 pixels asks for 5 intervals and 161 already for 10,
// by width for x and by height for y.
const ScalingCase kScalingCases[] = {
    {"Positive", {{3.2, 3.2}, {37, 37}}, AXIS_Y, -kFree, kFree, kNone, 400, 400, false, AXIS_X, 0, 40, 9, 5},
    {"NegativeMinimum", {{-3.2, 0}, {37, 0}}, AXIS_Y, -kFree, kFree, kNone, 400, 400, false, AXIS_X, -5, 40, 10, 5},
    {"GivenMinimumMovesUp", {{10, 0}, {37, 0}}, AXIS_Y, 3.2, kFree, kNone, 400, 400, false, AXIS_X, 5, 40, 8, 5},
    {"GivenStep", {{0, 0}, {37, 0}}, AXIS_Y, -kFree, kFree, 7, 400, 400, false, AXIS_X, 0, 42, 7, 7},
    {"AllNegative", {{-12, 0}, {-3, 0}}, AXIS_Y, -kFree, kFree, kNone, 400, 400, false, AXIS_X, -12, 0, 7, 2},
    {"BelowOne", {{0, 0}, {0.95, 0}}, AXIS_Y, -kFree, kFree, kNone, 400, 400, false, AXIS_X, 0, 1, 11, 0.1},
    {"Width160UsesFiveIntervals", {{3.2, 0}, {37, 0}}, AXIS_Y, -kFree, kFree, kNone, 160, 400, false, AXIS_X, 0, 40, 5, 10},
    {"Width161UsesTenIntervals", {{3.2, 0}, {37, 0}}, AXIS_Y, -kFree, kFree, kNone, 161, 400, false, AXIS_X, 0, 40, 9, 5},
    {"HeightRuleForY", {{0, 3.2}, {0, 37}}, AXIS_Y, -kFree, kFree, kNone, 400, 160, false, AXIS_Y, 0, 40, 5, 10},
    {"SecondAxisNotFromZero", {{0, 12}, {1, 37}}, AXIS_Y2, -kFree, kFree, kNone, 400, 400, false, AXIS_Y2, 15, 40, 6, 5},
    {"GivenNegativeStepLeavesTheRange", {{3.2, 0}, {37, 0}}, AXIS_Y, -kFree, kFree, -3, 400, 400, false, AXIS_X, 3.2, 37, 5, 8.45},
    {"EmptyAxisBecomesZeroToZero", {{0, 0}}, AXIS_Y, -kFree, kFree, kNone, 400, 400, false, AXIS_X, 0, 0, 1, kNaN},
    {"NaNDataTakesNoPart", {{kNaN, kNaN}, {3.2, 0}, {37, kNaN}}, AXIS_Y, -kFree, kFree, kNone, 400, 400, false, AXIS_X, 0, 40, 9, 5},
    {"HugeRange", {{0, 0}, {1e308, 0}}, AXIS_Y, -kFree, kFree, kNone, 400, 400, false, AXIS_X, 0, 1e308, 11, 1e307},
    // The range overflows to infinity: its step cannot round it, and the count stays.
    {"RangeBeyondTheDoubles", {{-1e308, 0}, {1e308, 0}}, AXIS_Y, -kFree, kFree, kNone, 400, 400, false, AXIS_X, -1e308, 1e308, 5, INFINITY},
    {"FromZero", {{3.2, 3.2}, {37, 37}}, AXIS_Y, 0, 0, 0, 400, 400, true, AXIS_X, 0, 40, 5, 10},
    {"FromZeroKeepsNegativeData", {{-3, 0}, {37, 0}}, AXIS_Y, 0, 0, 0, 400, 400, true, AXIS_X, -3, 40, 5, 10.75},
};

class Scaling : public testing::TestWithParam<ScalingCase> {};

TEST_P(Scaling, RangesTicksAndSteps) {
    const ScalingCase& c = GetParam();
    CPlotChartCtrl chart;
    CPointCurve curve;
    curve.m_nAxis = c.dataAxis;
    for (const CPlotPoint& p : c.data) curve.SetPoint(static_cast<int>(curve.m_points.size()), p.x, p.y);
    chart.SetElement("30_SPLINE000", &curve);
    if (c.fromZero) {
        chart.m_bLogX = chart.m_bLogY = true;
        chart.ScaleAxesFromZero(0, 0);
        // This path stores a minimum of 0 without fixing the ranges. Negative data still wins over
        // it: FromZeroKeepsNegativeData ends at -3.
        EXPECT_FALSE(chart.m_bRangesFixed);
        EXPECT_EQ(chart.m_dFixMinX, 0.0);
    } else {
        chart.ScaleAxes(c.minX, c.maxX, -DBL_MAX, DBL_MAX, c.stepX, kNone, c.width, c.height);
        EXPECT_TRUE(chart.m_bRangesFixed);
    }
    chart.UpdateScale();

    double min = 0, max = 0, step = 0;
    int ticks = 0;
    switch (c.axis) {
        case AXIS_X:
            min = chart.m_dCurMinX, max = chart.m_dCurMaxX, step = chart.m_dXStep;
            ticks = chart.m_nXTicks;
            break;
        case AXIS_Y:
            min = chart.m_dCurMinY, max = chart.m_dCurMaxY, step = chart.m_dYStep;
            ticks = chart.m_nYTicks;
            break;
        case AXIS_Y2:
            EXPECT_TRUE(chart.m_bSecondAxis);
            min = chart.m_dCurMinY2, max = chart.m_dCurMaxY2, step = chart.Y2Step();
            ticks = chart.m_nY2Ticks;
            break;
    }
    EXPECT_DOUBLE_EQ(min, c.min);
    EXPECT_DOUBLE_EQ(max, c.max);
    EXPECT_EQ(ticks, c.ticks);
    // NaN compares unequal to itself, so the double comparison would fail even for the right
    // answer and needs its own branch. Infinity equals infinity and goes through the normal one.
    if (std::isnan(c.step))
        EXPECT_TRUE(std::isnan(step));
    else
        EXPECT_DOUBLE_EQ(step, c.step);
}

INSTANTIATE_TEST_SUITE_P(Chart, Scaling, testing::ValuesIn(kScalingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scaling, FixedRangesNoLongerFollowTheData) {
    CPlotChartCtrl chart;
    CPointCurve curve;
    curve.SetPoint(0, 3.2, 3.2);
    curve.SetPoint(1, 37, 37);
    chart.SetElement("30_SPLINE000", &curve);
    chart.ScaleAxes(-DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, kNone, kNone, 400, 400);
    curve.SetPoint(2, 500, -500);
    EXPECT_EQ(chart.GetAxisMin(AXIS_X), 0.0);
    EXPECT_EQ(chart.GetAxisMax(AXIS_X), 40.0);
    EXPECT_EQ(chart.GetAxisMax(AXIS_Y), 40.0);
    // Without a second-axis element that axis answers its default.
    EXPECT_EQ(chart.GetAxisMax(AXIS_Y2), 1.0);
    EXPECT_EQ(chart.GetAxisMin(3), 0.0);
    EXPECT_EQ(chart.GetAxisMax(3), 1.0);
}

TEST(Scaling, MinimumScanSkipsNonReportingElementsButMaximumScanDoesNot) {
    CPlotChartCtrl chart;
    CPointCurve curve;
    curve.SetPoint(0, -2, -2);
    curve.SetPoint(1, -1, -1);
    CTextSet texts;  // reports no minimum, answers 1.0 as maximum
    chart.SetElement("30_SPLINE000", &curve);
    chart.SetElement("60_TEXT000", &texts);
    EXPECT_EQ(chart.GetAxisMin(AXIS_X), -2.0);
    // The curve's own maximum is -1; the 1.0 comes from the text set, which takes part in this
    // scan although it is empty.
    EXPECT_EQ(chart.GetAxisMax(AXIS_X), 1.0);
    EXPECT_EQ(chart.GetAxisMin(AXIS_Y), -2.0);
    EXPECT_EQ(chart.GetAxisMax(AXIS_Y), 1.0);
    chart.m_dFixMinX = -7;
    chart.m_dFixMaxX = 3;
    EXPECT_EQ(chart.GetAxisMin(AXIS_X), -7.0);
    EXPECT_EQ(chart.GetAxisMax(AXIS_X), 3.0);
    // Nothing on the second axis and nothing stored: the scan finds no value.
    EXPECT_EQ(chart.GetAxisMin(AXIS_Y2), DBL_MAX);
    EXPECT_FALSE(chart.m_bSecondAxis);
}

// Step and range combinations that once reached undefined int conversions.
TEST(Scaling, HostileStepsAndRangesStayDefined) {
    struct {
        const char* name;
        double minX, maxX, stepX;
    } cases[] = {
        {"TinyStep", -DBL_MAX, DBL_MAX, 1e-300},
        {"TinyStepHugeRange", -1e308, 1e308, 1e-300},
        {"NaNMinimum", kNaN, DBL_MAX, kNone},
        {"NaNStep", -DBL_MAX, DBL_MAX, kNaN},
        {"InfiniteStep", -DBL_MAX, DBL_MAX, INFINITY},
        {"InfiniteRange", -INFINITY, INFINITY, kNone},
        {"MaximumBelowMinimum", 40, 10, kNone},
    };
    for (const auto& c : cases) {
        CPlotChartCtrl chart;
        chart.m_rcPlot = {10, 10, 410, 410};
        CPointCurve curve;
        curve.SetPoint(0, 0, 0);
        curve.SetPoint(1, 37, 37);
        chart.SetElement("30_SPLINE000", &curve);
        chart.ScaleAxes(c.minX, c.maxX, -DBL_MAX, DBL_MAX, c.stepX, kNone, 400, 400);
        EXPECT_GE(chart.m_nXTicks, 1) << c.name;
        // Counting the tick values ends, and the last of them passes the loop's end test.
        const TickSequence ticks = chart.Ticks(AXIS_X);
        if (ticks.Size() > 0) {
            EXPECT_LT(ticks.Advance(ticks.First(), ticks.Size() - 1), chart.m_dCurMaxX + chart.m_dXStep / 2) << c.name;
        }
        // Only the lower side is checked: values under the minimum and NaN are held at the left
        // edge, whereas values beyond the maximum are not clamped to the right one.
        for (double v : {-1e308, 0.0, 37.0, 1e308, kNaN}) {
            const int x = chart.XToPixel(v);
            EXPECT_GE(x, 10) << c.name;
        }
    }
}

TEST(RoundRange, NegativeStepLeavesEverythingAsPassed) {
    double step = -2, min = 3.3, max = -7.7;
    RoundRange(step, true, min, false, max, false, 10);
    EXPECT_EQ(step, -2);
    EXPECT_EQ(min, 3.3);
    EXPECT_EQ(max, -7.7);
}

TEST(TickCount, KeepsThePreviousCountWhenItCannotBeHad) {
    struct {
        // The fourth argument, 77, is the count to fall back on. The direction of the range does
        // not matter: 40 to 0 in steps of 5 also gives 9. The limit is the int: 0 to 2147483646 in
        // steps of 1 has exactly INT_MAX values, and one more keeps 77.
        double min, max, step;
        int count;
    } cases[] = {
        {0, 40, 5, 9},        {40, 0, 5, 9},       {0, 0, 1, 1},          {0, 40, 0, 77},
        {0, 40, -5, 77},      {0, 40, kNaN, 77},   {kNaN, 40, 5, 77},     {0, 40, 1e-300, 77},
        {0, 2147483646, 1, INT_MAX}, {0, 2147483647, 1, 77}, {0, 40, INFINITY, 77},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TickCount(c.min, c.max, c.step, 77), c.count) << c.min << ".." << c.max << " / " << c.step;
}

// The loop the tick values come from, one addition at a time.
std::vector<double> LoopValues(double first, double last, double step) {
    std::vector<double> values;
    // Half a step of tolerance keeps a last value that the additions miss slightly. Ten additions
    // of 0.1 end just below 1, and the eleventh, near 1.1, is not less than 1.05, so 0 to 1 has 11
    // values.
    for (double v = first; v < last + step / 2.0;) {
        values.push_back(v);
        const double next = v + step;
        // Ends the loop when the addition no longer raises the value: for a zero or negative step,
        // and for 1e20 + 1, which rounds back to 1e20. Without it these cases would run forever.
        if (!(next > v)) break;
        v = next;
    }
    return values;
}

// Every value bit for bit as the loop adds it up, reached by jumps: from the first value and from
// one in the middle, across binades, sums halfway between two doubles, signs and sums that drift
// from first + i * step.
TEST(TickSequence, ValuesAreTheLoopsSums) {
    struct {
        const char* name;
        double first, last, step;
    } cases[] = {
        {"Regular", 0, 40, 10},
        {"HalfStepTolerance", 0, 1, 0.1},
        {"EmptyRangeHasNone", 0, 0, kNaN},
        {"NegativeStepGivesTheFirst", 0, 40, -5},
        {"ZeroStepGivesTheFirst", 0, 40, 0},
        {"NoProgressStops", 1e20, 2e20, 1},
        {"WholeNumbers", 0, 100000, 1},
        {"TenthsOfAThousandth", 0, 10, 1e-5},
        {"AcrossZero", -5, 5, 1e-5},
        {"NegativeOnly", -7.5, -0.25, 3e-6},
        {"HalfwaySums", 1, 1 + 0x1p-40, 0x1.8p-52},      // each sum lies halfway between two doubles
        {"StepRoundedToASpacing", 1e17, 1e17 + 65536, 9},  // a spacing is 16, each sum moves by 16
        {"RoundedUpSteps", 1e10, 1e10 + 1, 1e-6},     // each sum moves by about twice the step
        {"FarFromZero", -1e8 - 30, -1e8, 3e-5},
    };
    for (const auto& c : cases) {
        const std::vector<double> loop = LoopValues(c.first, c.last, c.step);
        const TickSequence ticks(c.first, c.last, c.step);
        ASSERT_EQ(ticks.Size(), loop.size()) << c.name;
        if (loop.empty()) continue;
        EXPECT_EQ(ticks.First(), c.first) << c.name;
        const size_t stride = 1 + loop.size() / 1000;
        for (size_t i = 0; i < loop.size(); i += stride)
            ASSERT_EQ(ticks.Advance(ticks.First(), i), loop[i]) << c.name << " value " << i;
        // Starting a third of the way in shows that a jump works from any value of the sequence
        // and not just from the first.
        const size_t from = loop.size() / 3;
        for (size_t i = from; i < loop.size(); i += stride)
            ASSERT_EQ(ticks.Advance(loop[from], i - from), loop[i]) << c.name << " value " << i << " from " << from;
        EXPECT_EQ(ticks.Advance(ticks.First(), loop.size() - 1), loop.back()) << c.name;
    }
}

TEST(TickSequence, CountsFarMoreValuesThanCanBeLoopedOver) {
    const TickSequence whole(0, 2e9, 1);
    EXPECT_EQ(whole.Size(), 2000000001u);
    EXPECT_EQ(whole.Advance(0, 1999999999), 1999999999.0);
    // A step far below one spacing of the first value: the sums stop moving at once.
    EXPECT_EQ(TickSequence(1, 1e300, 1e-300).Size(), 1u);
    // Ends only where the sums stop moving, about 2^53 additions on.
    const TickSequence tiny(0, 1e300, 1e-300);
    EXPECT_GT(tiny.Size(), uint64_t{1} << 52);
    const double lastValue = tiny.Advance(0, tiny.Size() - 1);
    // Together with the next check this pins the size exactly: adding the step to the last value
    // no longer moves it, while it still moves the value before.
    EXPECT_EQ(lastValue + 1e-300, lastValue);
    EXPECT_GT(tiny.Advance(0, tiny.Size() - 2) + 1e-300, tiny.Advance(0, tiny.Size() - 2));
}

// ---- Coordinate transforms ---------------------------------------------------------------------

struct TransformCase {
    const char* name;
    bool logarithmic;
    double min, max, value;
    int x, y;  // on a plot area from (10, 20) to (210, 220)
};

// LinearFloors: a third of 200 pixels is 66.7, cut to 66 before it is added to 10 or taken from
// 220, hence 76 and 154. LogShiftedFromZero moves range and value up by one, since 0 has no
// logarithm: log 4 / log 100 is 0.301, or 60 pixels. Values that give no usable pixel, such as
// NaN, 1e300 or an empty range, land on the edge of the minimum.
const TransformCase kTransformCases[] = {
    {"LinearMiddle", false, 0, 100, 50, 110, 120},
    {"LinearBelowMinimumAtTheEdge", false, 0, 100, -10, 10, 220},
    {"LinearBeyondMaximumNotClamped", false, 0, 100, 150, 310, -80},
    {"LinearFloors", false, 0, 3, 1, 76, 154},
    {"LinearEmptyRange", false, 0, 0, 5, 10, 220},
    {"LinearEmptyRangeAtZero", false, 0, 0, 0, 10, 220},
    {"LinearBeyondTheIntRange", false, 0, 100, 1e300, 10, 220},
    {"LinearNaN", false, 0, 100, kNaN, 10, 220},
    {"LogShiftedFromZero", true, 0, 99, 3, 70, 160},
    {"LogUnshifted", true, 10, 1000, 100, 110, 120},
    {"LogAtZero", true, 0, 99, 0, 10, 220},
    {"LogBelowMinusOne", true, 0, 99, -5, 10, 220},
    {"LogEmptyRange", true, 5, 5, 5, 10, 220},
    {"LogNaN", true, 0, 99, kNaN, 10, 220},
};

class Transform : public testing::TestWithParam<TransformCase> {};

TEST_P(Transform, ValueToDevicePixel) {
    const TransformCase& c = GetParam();
    CPlotChartCtrl chart;
    chart.m_rcPlot = {10, 20, 210, 220};
    chart.m_bLogX = chart.m_bLogY = c.logarithmic;
    chart.m_dCurMinX = chart.m_dCurMinY = chart.m_dCurMinY2 = c.min;
    chart.m_dCurMaxX = chart.m_dCurMaxY = chart.m_dCurMaxY2 = c.max;
    EXPECT_EQ(chart.XToPixel(c.value), c.x);
    EXPECT_EQ(chart.YToPixel(c.value), c.y);
    EXPECT_EQ(chart.Y2ToPixel(c.value), c.y);
}

INSTANTIATE_TEST_SUITE_P(Chart, Transform, testing::ValuesIn(kTransformCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Transform, SecondAxisHasItsOwnRangeAndExtremeRectanglesSaturate) {
    CPlotChartCtrl chart;
    chart.m_rcPlot = {0, 0, 100, 100};
    chart.m_dCurMinY2 = 0;
    chart.m_dCurMaxY2 = 50;
    chart.m_dCurMaxY = 100;
    EXPECT_EQ(chart.Y2ToPixel(25), 50);
    EXPECT_EQ(chart.YToPixel(25), 75);

    // With the left edge 10 below INT_MAX, the pixel for 1e6 would overflow and is held at
    // INT_MAX. The y value 1e300 is beyond the int range before any edge is added, so it falls
    // back to the bottom edge, which is INT_MAX too.
    chart.m_rcPlot = {INT_MAX - 10, INT_MIN, INT_MAX, INT_MAX};
    chart.m_dCurMaxX = 1;
    EXPECT_EQ(chart.XToPixel(1e6), INT_MAX);
    EXPECT_EQ(chart.YToPixel(1e300), INT_MAX);
}

TEST(LogValue, ZeroAndNegativeStayFinite) {
    CPlotChartCtrl chart;
    // Zero and negative values get this tiny positive number itself and not its logarithm, which
    // would be about -15.65.
    EXPECT_EQ(chart.LogValue(0), 2.220446049250313e-16);
    EXPECT_EQ(chart.LogValue(-3), 2.220446049250313e-16);
    EXPECT_DOUBLE_EQ(chart.LogValue(100), 2.0);
    chart.m_dLogBase = 0;
    EXPECT_EQ(chart.LogValue(100), 0.0);
}

}  // namespace
