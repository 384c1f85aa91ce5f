#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/nice_scale.h"
#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"

namespace {

const double kNaN = std::nan("");
constexpr double kNone = 0.0;  // the "not given" step

// ---- NiceStep --------------------------------------------------------------------------------

struct NiceStepCase {
    double range;
    int intervals;
    double step;
};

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
    int ticks;          // its tick positions
    double step;        // its tick spacing
};

constexpr double kFree = DBL_MAX;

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
        const std::vector<double> ticks = chart.TickValues(AXIS_X);
        EXPECT_LE(ticks.size(), static_cast<size_t>(kMaxTickValues)) << c.name;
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

TEST(TickValues, EvenlySpacedAndAlwaysFinite) {
    struct {
        const char* name;
        double first, last, step;
        size_t count;
        double lastValue;
    } cases[] = {
        {"Regular", 0, 40, 10, 5, 40},
        {"HalfStepTolerance", 0, 1, 0.1, 11, 1},
        {"EmptyRangeHasNone", 0, 0, kNaN, 0, 0},
        {"NegativeStepStops", 0, 40, -5, 1, 0},
        {"NoProgressStops", 1e20, 2e20, 1, 1, 1e20},
        {"TooManyAreCut", 0, 1e9, 1, kMaxTickValues, kMaxTickValues - 1},
    };
    for (const auto& c : cases) {
        const std::vector<double> values = TickValues(c.first, c.last, c.step);
        ASSERT_EQ(values.size(), c.count) << c.name;
        if (!values.empty()) {
            EXPECT_DOUBLE_EQ(values.back(), c.lastValue) << c.name;
        }
    }
}

// ---- Coordinate transforms ---------------------------------------------------------------------

struct TransformCase {
    const char* name;
    bool logarithmic;
    double min, max, value;
    int x, y;  // on a plot area from (10, 20) to (210, 220)
};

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

    chart.m_rcPlot = {INT_MAX - 10, INT_MIN, INT_MAX, INT_MAX};
    chart.m_dCurMaxX = 1;
    EXPECT_EQ(chart.XToPixel(1e6), INT_MAX);
    EXPECT_EQ(chart.YToPixel(1e300), INT_MAX);
}

TEST(LogValue, ZeroAndNegativeStayFinite) {
    CPlotChartCtrl chart;
    EXPECT_EQ(chart.LogValue(0), 2.220446049250313e-16);
    EXPECT_EQ(chart.LogValue(-3), 2.220446049250313e-16);
    EXPECT_DOUBLE_EQ(chart.LogValue(100), 2.0);
    chart.m_dLogBase = 0;
    EXPECT_EQ(chart.LogValue(100), 0.0);
}

}  // namespace
