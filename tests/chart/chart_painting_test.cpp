// Chart painting on charts built here, drawn into a target that records what it is asked for.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "chart/tick_labels.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"
#include "platform/graphics.h"
#include "tests/chart/recording_target.h"

using platform::Point;
using platform::Rect;
using platform::Size;
using tulvar_test::DrawEvent;
using tulvar_test::Op;
using tulvar_test::RecordingTarget;

namespace {

struct Painted {
    // Declared before graphics, which is built on it and so needs it constructed first and
    // destroyed last.
    RecordingTarget target{400, 300};
    platform::Graphics graphics{target};
    CPlotChartCtrl chart;
    // Owns the elements, since the chart is handed raw pointers only.
    std::vector<std::unique_ptr<CBaseCurve>> owned;

    // Same size as the target, so that chart and picture pixels coincide.
    Painted() { chart.SetWindowSize(400, 300); }

    template <class T>
    T& Add(const std::string& key, std::unique_ptr<T> element) {
        // Taken before the move, after which element is null. The object itself stays where it is
        // on the heap, so the reference survives any growth of the vector.
        T& ref = *element;
        element->m_strName = key;
        chart.SetElement(key, element.get());
        owned.push_back(std::move(element));
        return ref;
    }
    CPointCurve& Curve(const std::string& key, platform::COLORREF color, std::vector<CPlotPoint> points) {
        auto curve = std::make_unique<CPointCurve>();
        curve->m_style.m_crLine = color;
        for (const CPlotPoint& p : points) curve->SetPoint(static_cast<int>(curve->m_points.size()), p.x, p.y);
        return Add(key, std::move(curve));
    }
    CClosedPolygon& Area(const std::string& key, platform::COLORREF color) {
        auto area = std::make_unique<CClosedPolygon>();
        area->m_style.m_crLine = color;
        area->m_bFill = true;
        for (CPlotPoint p : {CPlotPoint{0, 0}, CPlotPoint{10, 0}, CPlotPoint{10, 5}}) area->SetPoint(99, p.x, p.y);
        return Add(key, std::move(area));
    }
    CTextSet& Texts(const std::string& key, const std::string& text) {
        auto texts = std::make_unique<CTextSet>();
        texts->SetText(0, text, Rect{50, 50, 60, 60});
        return Add(key, std::move(texts));
    }
    void Draw() {
        // Layout settles before painting. Margins grow with the label widths, so the tests read
        // m_rcPlot only after this call.
        chart.RecalcLayout();
        chart.DrawChart(&graphics);
    }
    // Holds only what went through the device context; text drawn on the graphics side is recorded
    // as DrawString.
    std::vector<DrawEvent> TextsDrawn() const { return target.Of(Op::TextOut); }
};

// ---- Layout ------------------------------------------------------------------------------------

struct PlotRectCase {
    const char* name;
    // Lower bounds, not final widths: a side grows when its labels need more.
    int left, right, top, bottom;  // margins
    Size xLabel, yLabel;
    Rect expected;
};

class PlotRect : public testing::TestWithParam<PlotRectCase> {};

TEST_P(PlotRect, MarginsGrowToTheWidestLabels) {
    const PlotRectCase& c = GetParam();
    CPlotChartCtrl chart;
    chart.SetLeftMargin(c.left);
    chart.SetRightMargin(c.right);
    chart.SetTopMargin(c.top);
    chart.SetBottomMargin(c.bottom);
    // Each side gets the larger of its margin and what the labels need: y label width + 21 on the
    // left, half the x label width + 8 on the right, y label height at the top, x label height +
    // 16 at the bottom. With right margin 10 and an x label 51 wide, the half is 25, 25 + 8 = 33
    // exceeds 10, and the plot ends at 400 - 33 = 367.
    chart.CalcPlotRect(Rect{0, 0, 400, 300}, c.xLabel, c.yLabel);
    EXPECT_EQ(chart.m_rcPlot, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Margins, PlotRect,
    testing::Values(
        // The plot request's defaults with a 30-pixel y label: 30 + 21 from the left.
        PlotRectCase{"RequestDefaults", 5, 34, 20, 30, {40, 12}, {30, 12}, {51, 20, 366, 270}},
        PlotRectCase{"MarginsWideEnough", 60, 40, 20, 30, {40, 12}, {30, 12}, {60, 20, 360, 270}},
        PlotRectCase{"RightBelowHalfXLabel", 60, 10, 20, 30, {50, 12}, {30, 12}, {60, 20, 367, 270}},
        PlotRectCase{"HalfRoundsTowardZero", 60, 10, 20, 30, {51, 12}, {30, 12}, {60, 20, 367, 270}},
        PlotRectCase{"BottomBelowXLabelHeight", 60, 40, 20, 5, {40, 12}, {30, 12}, {60, 20, 360, 272}},
        PlotRectCase{"TopBelowYLabelHeight", 60, 40, 0, 30, {40, 12}, {30, 12}, {60, 12, 360, 270}}),
    [](const auto& info) { return std::string(info.param.name); });

struct OverlapCase {
    Rect a, b;
    bool overlap;
};

TEST(TickLabels, OnlySharedInteriorPixelsOverlap) {
    const OverlapCase cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false},  // edge shared
        {{0, 0, 10, 10}, {0, 10, 10, 20}, false},
        {{0, 0, 10, 10}, {9, 9, 20, 20}, true},
        {{0, 0, 0, 10}, {0, 0, 10, 10}, false},  // empty
    };
    for (const OverlapCase& c : cases) {
        EXPECT_EQ(RectsOverlap(c.a, c.b), c.overlap) << c.a.left << "," << c.b.left << "," << c.b.top;
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(RectsOverlap(c.b, c.a), c.overlap);
    }
}

// The x labels of a dense axis: first and last stay, the others are thinned greedily so that no
// two kept neighbours come closer than the 5-pixel widening.
TEST(TickLabels, DenseAxisKeepsFirstAndLastAndThinsTheRest) {
    Painted p;
    p.chart.SetLeftMargin(40);
    p.chart.SetRightMargin(40);
    p.chart.SetXFormat("%#.2f");
    p.Curve("20_DEFAULT000", 0x0000FF, {{0, 0}, {10, 1}});
    // 41 ticks over 0 to 10 are a step of 0.25, or 8 pixels on a plot 320 wide, while the shortest
    // label, "0.00", is already 24 wide. Labels have to be dropped.
    p.chart.m_nXTicks = 41;
    p.Draw();

    const int labelTop = p.chart.m_rcPlot.bottom + 2 * p.chart.m_nXTickLength + 2;
    std::vector<DrawEvent> row;
    // The y coordinate picks out the x labels, as the y labels are recorded with the same
    // operation.
    for (const DrawEvent& e : p.TextsDrawn())
        if (e.points[0].y == labelTop) row.push_back(e);
    ASSERT_GE(row.size(), 3u);
    EXPECT_EQ(row.front().text, u"0.00");
    EXPECT_EQ(row.back().text, u"10.00");
    const double spacing = (p.chart.m_rcPlot.right - p.chart.m_rcPlot.left) / 40.0;
    for (size_t i = 1; i < row.size(); ++i) {
        // Distance from the right end of the previous label to the left of this one; the target's
        // text is 6 pixels a character.
        const int gap = row[i].points[0].x - (row[i - 1].points[0].x + 6 * static_cast<int>(row[i - 1].text.size()));
        EXPECT_GE(gap, 5) << "label " << i;
        // The last label is kept in any case, so the gap before it may be larger than thinning
        // alone would leave. Elsewhere a gap of 5 + spacing or more would mean that the tick
        // before had fitted; the extra pixel allows for rounding.
        if (i + 1 < row.size()) {
            EXPECT_LT(gap, 5 + spacing + 1) << "label " << i << " was dropped without need";
        }
    }
    EXPECT_LT(row.size(), 41u);
}

TEST(TickLabels, YLabelsEndBesideTheirTicks) {
    Painted p;
    p.chart.SetLeftMargin(0);
    p.Curve("20_DEFAULT000", 0, {{0, 0}, {1, 1000}});
    p.Draw();
    // The label of the maximum, "1000.0", is 36 pixels wide; the margin grows to 36 + 21.
    EXPECT_EQ(p.chart.m_rcPlot.left, 57);
    // Without this flag the test would pass when the label is missing.
    bool seen = false;
    for (const DrawEvent& e : p.TextsDrawn()) {
        if (e.text != u"1000.0") continue;
        seen = true;
        EXPECT_EQ(e.points[0].x + 36, p.chart.m_rcPlot.left - 2 * p.chart.m_nYTickLength - 2);
        // Half the text height of 10 above the tick, which centres the label on it.
        EXPECT_EQ(e.points[0].y, p.chart.m_rcPlot.top - 5);
    }
    EXPECT_TRUE(seen);
}

// ---- Axes --------------------------------------------------------------------------------------

struct AxisCase {
    const char* name;
    double minX, maxX, minY, maxY;
    enum Where { Low, Zero, High } xAxisAt, yAxisAt;  // x axis: bottom/zero/top; y axis: left/zero/right
};

class AxisPosition : public testing::TestWithParam<AxisCase> {};

TEST_P(AxisPosition, AxesRunThroughZeroWhenTheDataSpansIt) {
    const AxisCase& c = GetParam();
    Painted p;
    p.Curve("20_DEFAULT000", 0, {{c.minX, c.minY}, {c.maxX, c.maxY}});
    p.Draw();
    const Rect& plot = p.chart.m_rcPlot;
    // The expected place is taken from the chart after drawing, as the plot area depends on label
    // widths. With y from -4 to 6 the x axis lies at the pixel of 0; with y from -9 to -1, zero is
    // above the range and the axis moves to the top.
    const int y0 = c.xAxisAt == AxisCase::Low ? plot.bottom : c.xAxisAt == AxisCase::Zero ? p.chart.YToPixel(0) : plot.top;
    const int x0 = c.yAxisAt == AxisCase::Low ? plot.left : c.yAxisAt == AxisCase::Zero ? p.chart.XToPixel(0) : plot.right;
    const auto lines = p.target.Of(Op::DrawLines);
    ASSERT_FALSE(lines.empty());
    // The first line is the x axis; the y axis is the one running the plot's full height.
    EXPECT_FLOAT_EQ(lines.front().pointsF[0].Y, y0);
    EXPECT_FLOAT_EQ(lines.front().pointsF[0].X, plot.left);
    EXPECT_FLOAT_EQ(lines.front().pointsF[1].X, plot.right);
    bool yAxis = false;
    for (const DrawEvent& e : lines) {
        // Tick marks are drawn with the same operation, so the y axis is recognised by running
        // from bottom to top.
        if (e.pointsF[0].Y == plot.bottom && e.pointsF[1].Y == plot.top) {
            yAxis = true;
            EXPECT_FLOAT_EQ(e.pointsF[0].X, x0);
        }
    }
    EXPECT_TRUE(yAxis);
    EXPECT_EQ(lines.front().penF.color, 0xFF000000u);
    EXPECT_EQ(lines.front().penF.width, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Data, AxisPosition,
                         testing::Values(AxisCase{"AllPositive", 0, 10, 0, 5, AxisCase::Low, AxisCase::Low},
                                         AxisCase{"NegativeY", 0, 10, -4, 6, AxisCase::Zero, AxisCase::Low},
                                         AxisCase{"NegativeX", -3, 7, 0, 5, AxisCase::Low, AxisCase::Zero},
                                         AxisCase{"AllNegative", -8, -2, -9, -1, AxisCase::High, AxisCase::High}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Axes, EmptyChartHasAxesButNoLabels) {
    Painted p;
    // The title is set to show that it is left out as well when there are no elements.
    p.chart.m_strLabelX = "title";
    p.Draw();
    EXPECT_TRUE(p.TextsDrawn().empty());
    EXPECT_EQ(p.chart.m_dCurMinX, 0.0);
    EXPECT_EQ(p.chart.m_dCurMaxX, 1.0);
    EXPECT_FALSE(p.target.Of(Op::DrawLines).empty());
}

TEST(Axes, SecondAxisReservesRoomForItsLabels) {
    Painted p;
    p.chart.SetRightMargin(5);
    p.Curve("20_DEFAULT000", 0, {{0, 0}, {1, 1}});
    // Set after the element was added; the chart sees the change because it holds a pointer to
    // this very curve.
    p.Curve("21_DEFAULT001", 0, {{0, 0}, {1, 100}}).m_nAxis = AXIS_Y2;
    p.Draw();
    ASSERT_TRUE(p.chart.m_bSecondAxis);
    // "100.0" is 30 pixels wide: 30 + 2 x 2 + 2 from the right edge.
    EXPECT_EQ(p.chart.m_rcPlot.right, 400 - 36);
    bool seen = false;
    for (const DrawEvent& e : p.TextsDrawn())
        if (e.text == u"100.0" && e.points[0].x == p.chart.m_rcPlot.right + 6) seen = true;
    EXPECT_TRUE(seen);
}

// ---- Drawing order -----------------------------------------------------------------------------

struct OrderCase {
    const char* name;
    bool gridVisible;
    bool gridOnTop;
    // Compared with the element keys as text. The grid goes before the first key not smaller: for
    // "26" that is 30_SPLINE000, since 25_HIDDEN still sorts below it.
    const char* plotId;
    const char* expected;  // A area, B default curve, C spline, G grid, T text
};

class DrawingOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(DrawingOrder, GridLiesWhereItsSettingsSay) {
    const OrderCase& c = GetParam();
    // Each element draws in a colour of its own, by which the recorded events are told apart
    // afterwards.
    constexpr platform::COLORREF kGrid = 0x00AA00, kArea = 0x0000A1, kCurve = 0x0000B2, kSpline = 0x0000C3, kHidden = 0x0000D4;
    Painted p;
    p.chart.m_bGridVisible = c.gridVisible;
    p.chart.m_bGridOnTop = c.gridOnTop;
    p.chart.m_strGridPlotId = c.plotId;
    p.chart.m_crGrid = kGrid;
    p.chart.m_nGridPenStyle = 0;
    // Added out of order: painting follows the keys.
    p.Texts("60_TEXT000", "note");
    p.Curve("30_SPLINE000", kSpline, {{0, 0}, {10, 8}});
    p.Curve("20_DEFAULT000", kCurve, {{0, 1}, {10, 9}});
    p.Area("10_FLAECHE000", kArea);
    p.Curve("25_HIDDEN", kHidden, {{0, 2}, {10, 3}}).m_bHidden = true;
    p.Draw();

    // Reduces the events to letters. GABGCT reads as grid, area, default curve, grid again before
    // the spline, spline and text. An H would betray the hidden curve and appears in no
    // expectation.
    std::string order;
    for (const DrawEvent& e : p.target.events) {
        char token = 0;
        // Matched by its content, because axis labels are text output too.
        if (e.op == Op::TextOut && e.text == u"note") token = 'T';
        else if (e.op == Op::LineTo && e.pen.color == kGrid) token = 'G';
        else if (e.op == Op::Polygon && e.pen.color == kArea) token = 'A';
        else if (e.op == Op::Polyline && e.pen.color == kCurve) token = 'B';
        else if (e.op == Op::Polyline && e.pen.color == kSpline) token = 'C';
        else if ((e.op == Op::Polyline || e.op == Op::LineTo) && e.pen.color == kHidden) token = 'H';
        // Runs of one letter collapse, so a grid of many lines counts as one G.
        if (token != 0 && (order.empty() || order.back() != token)) order.push_back(token);
    }
    EXPECT_EQ(order, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Grid, DrawingOrder,
    testing::Values(OrderCase{"UnderAndBeforeDefaultCurves", true, false, "", "GAGBCT"},
                    OrderCase{"OnTopAfterTheFirstPass", true, true, "", "ABCGT"},
                    OrderCase{"BeforeThePlotId", true, false, "30_SPLINE000", "GABGCT"},
                    OrderCase{"BeforeTheFirstKeyNotSmallerThanThePlotId", true, false, "26", "GABGCT"},
                    OrderCase{"HiddenGridIgnoresItsPlace", false, false, "30_SPLINE000", "ABCT"},
                    OrderCase{"HiddenGridOnTop", false, true, "", "ABCT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrawingOrder, GridLinesSitAtTheTicksAndEndInsideThePlot) {
    Painted p;
    p.chart.m_bGridVisible = true;
    p.chart.m_crGrid = 0x00AA00;
    p.Curve("20_DEFAULT000", 0, {{0, 0}, {4, 4}});
    p.chart.m_nXTicks = 5;
    p.chart.m_nYTicks = 3;
    p.Draw();
    std::vector<DrawEvent> grid;
    for (const DrawEvent& e : p.target.Of(Op::LineTo))
        if (e.pen.color == 0x00AA00) grid.push_back(e);
    // One vertical line for each of the 5 x ticks, then one horizontal line for each of the 3 y
    // ticks, so index 5 is the first horizontal one, at the minimum.
    ASSERT_EQ(grid.size(), 5u + 3u);
    const Rect& plot = p.chart.m_rcPlot;
    EXPECT_EQ(grid[0].points[0], (Point{plot.left, plot.top}));
    EXPECT_EQ(grid[0].points[1], (Point{plot.left, plot.bottom}));
    EXPECT_EQ(grid[5].points[0], (Point{plot.left, plot.bottom}));
    EXPECT_EQ(grid[5].points[1], (Point{plot.right, plot.bottom}));
    EXPECT_EQ(grid[0].pen.Kind(), platform::PS_DOT);  // the default grid style
}

// ---- Dense ticks ---------------------------------------------------------------------------------

// The pixels that the tick loop, one addition at a time, puts its values on.
std::set<int> LoopPixels(double first, double last, double step, const std::function<int(double)>& pixelOf) {
    // A set merges values that share a pixel and sorts them, which gives the marks to expect
    // without repeats.
    std::set<int> pixels;
    for (double v = first; v < last + step / 2.0;) {
        pixels.insert(pixelOf(v));
        const double next = v + step;
        // Needed for steps too small to move the sum, as the loop would not end otherwise.
        if (!(next > v)) break;
        v = next;
    }
    return pixels;
}

// Where the tick marks, grid lines and labels of each axis went.
struct AxisMarks {
    // In the order drawn and with any repeats, so comparing with a set's content also catches a
    // mark drawn twice.
    std::vector<int> ticks, grid;
};

struct DrawnMarks {
    AxisMarks x, y, y2;
    // Pixel row of the x axis, from which the tests find the row of its labels.
    int xAxis;
    explicit DrawnMarks(const Painted& p) {
        const CPlotChartCtrl& c = p.chart;
        const Rect& plot = c.m_rcPlot;
        // Repeats the placement rule: at the low edge when the range starts at 0 or above, at zero
        // when the range spans it, else at the high edge.
        const int y0 = c.m_dCurMinY >= 0 ? plot.bottom : c.m_dCurMaxY > 0 ? c.YToPixel(0) : plot.top;
        const int x0 = c.m_dCurMinX >= 0 ? plot.left : c.m_dCurMaxX > 0 ? c.XToPixel(0) : plot.right;
        const int xr = plot.right;
        xAxis = y0;
        for (const DrawEvent& e : p.target.Of(Op::DrawLines)) {
            const auto a = e.pointsF[0], b = e.pointsF[1];
            // A tick mark is known by its shape: 4 pixels down from the x axis, 4 to the left of
            // the y axis, 4 to the right of the plot's right edge. The marks of the second axis
            // are thus kept apart from those of y.
            if (a.Y == y0 && b.Y == y0 + 4 && a.X == b.X) x.ticks.push_back(static_cast<int>(a.X));
            if (a.X == x0 && b.X == x0 - 4 && a.Y == b.Y) y.ticks.push_back(static_cast<int>(a.Y));
            if (a.X == xr && b.X == xr + 4 && a.Y == b.Y) y2.ticks.push_back(static_cast<int>(a.Y));
        }
        for (const DrawEvent& e : p.target.Of(Op::LineTo)) {
            // Other LineTo calls are ignored; a test has to set m_crGrid to kGrid for its grid to
            // be found.
            if (e.pen.color != kGrid) continue;
            if (e.points[0].x == e.points[1].x) x.grid.push_back(e.points[0].x);
            else y.grid.push_back(e.points[0].y);
        }
    }
    static constexpr platform::COLORREF kGrid = 0x00AA00;
};

struct DenseCase {
    const char* name;
    // Fills the chart just before it is drawn: curves, ranges or tick counts.
    std::function<void(Painted&)> setUp;
    bool everyColumn;  // the x step is below a pixel all along the axis
};

// Lets the test framework print the row's name, where it would otherwise dump the bytes of the
// struct.
void PrintTo(const DenseCase& c, std::ostream* os) { *os << c.name; }

class DenseTicks : public testing::TestWithParam<DenseCase> {};

// However far below a pixel the step is, every pixel that a tick value lands on gets its tick mark
// and grid line, once each, up to the end of the axis; the labels keep their spacing.
TEST_P(DenseTicks, CoverTheWholeAxisOnceAPixel) {
    Painted p;
    p.chart.m_bGridVisible = true;
    p.chart.m_crGrid = DrawnMarks::kGrid;
    GetParam().setUp(p);
    p.Draw();
    const CPlotChartCtrl& c = p.chart;
    const DrawnMarks drawn(p);
    const Rect& plot = c.m_rcPlot;

    // The plain loop visits each value, up to about a million in these cases, and supplies the
    // pixels to expect. It uses the chart's own range, step and conversion, so only the choice of
    // marks is under test.
    const std::set<int> xs = LoopPixels(c.m_dCurMinX, c.m_dCurMaxX, c.m_dXStep, [&](double v) { return c.XToPixel(v); });
    const std::set<int> ys = LoopPixels(c.m_dCurMinY, c.m_dCurMaxY, c.m_dYStep, [&](double v) { return c.YToPixel(v); });
    EXPECT_EQ(std::vector<int>(xs.begin(), xs.end()), drawn.x.ticks);
    EXPECT_EQ(std::vector<int>(xs.begin(), xs.end()), drawn.x.grid);
    // Pixel rows fall as values rise, so the order drawn, lowest value first, is the set read
    // backwards.
    EXPECT_EQ(std::vector<int>(ys.rbegin(), ys.rend()), drawn.y.ticks);
    EXPECT_EQ(std::vector<int>(ys.rbegin(), ys.rend()), drawn.y.grid);
    if (GetParam().everyColumn) {
        // Every column from the left edge; the sums may end just below the maximum, one column
        // short of the right edge.
        ASSERT_FALSE(drawn.x.ticks.empty());
        EXPECT_EQ(drawn.x.ticks.front(), plot.left);
        EXPECT_GE(drawn.x.ticks.back(), plot.right - 1);
        // First and last column are as far apart as the count says, so no column in between is
        // missing.
        EXPECT_EQ(drawn.x.ticks.back() - drawn.x.ticks.front() + 1, static_cast<int>(drawn.x.ticks.size()));
    }
    if (c.m_bSecondAxis) {
        const std::set<int> y2s =
            LoopPixels(c.m_dCurMinY2, c.m_dCurMaxY2, c.Y2Step(), [&](double v) { return c.Y2ToPixel(v); });
        EXPECT_EQ(std::vector<int>(y2s.rbegin(), y2s.rend()), drawn.y2.ticks);
    }

    // Labels along the bottom: the minimum first, the maximum last, neighbours 5 pixels apart.
    const int labelTop = drawn.xAxis + 2 * c.m_nXTickLength + 2;
    std::vector<DrawEvent> row;
    for (const DrawEvent& e : p.TextsDrawn())
        if (e.points[0].y == labelTop) row.push_back(e);
    ASSERT_GE(row.size(), 3u);
    // The first label is centred on the left edge: half its width, at 6 pixels a character, lies
    // to the left.
    EXPECT_EQ(row.front().points[0].x, plot.left - 6 * static_cast<int>(row.front().text.size()) / 2);
    for (size_t i = 1; i + 1 < row.size(); ++i)
        EXPECT_GE(row[i].points[0].x - (row[i - 1].points[0].x + 6 * static_cast<int>(row[i - 1].text.size())), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DenseTicks,
    testing::Values(
        DenseCase{"WholeNumbersUpTo100000",
                  [](Painted& p) {
                      p.Curve("20_DEFAULT000", 0, {{0, 0}, {100000, 1}});
                      // Step 1 over 0 to 100000 makes 100001 values on a few hundred columns.
                      p.chart.ScaleAxes(0, 100000, -DBL_MAX, DBL_MAX, 1, 0, 400, 300);
                  },
                  true},
        DenseCase{"HundredThousandthsUpTo10",
                  [](Painted& p) {
                      p.chart.SetXFormat("%.5f");
                      p.Curve("20_DEFAULT000", 0, {{0, 0}, {10, 1}});
                      p.chart.ScaleAxes(0, 10, -DBL_MAX, DBL_MAX, 1e-5, 0, 400, 300);
                  },
                  true},
        DenseCase{"BothAxesAcrossZero",
                  [](Painted& p) {
                      p.Curve("20_DEFAULT000", 0, {{-5, -2}, {5, 3}});
                      p.chart.ScaleAxes(-5, 5, -2, 3, 1e-4, 1e-5, 400, 300);
                  },
                  true},
        DenseCase{"LogarithmicAxes",
                  [](Painted& p) {
                      p.Curve("20_DEFAULT000", 0, {{0, 0}, {100000, 1000}});
                      // No ScaleAxes here: the counts set below give the steps, 100000 / 100000 =
                      // 1 for x and 1000 / 1000000 = 0.001 for y. On a logarithmic axis the first
                      // step, from 0 to 1, covers log 2 / log 100001, about 6 percent of the
                      // width, so not every column gets a mark.
                      p.chart.m_bLogX = p.chart.m_bLogY = true;
                      p.chart.m_nXTicks = 100001;
                      p.chart.m_nYTicks = 1000001;
                  },
                  false},
        DenseCase{"SecondAxis",
                  [](Painted& p) {
                      p.Curve("20_DEFAULT000", 0, {{0, 0}, {1, 1}});
                      p.Curve("21_DEFAULT001", 0, {{0, 0}, {1, 100}}).m_nAxis = AXIS_Y2;
                      p.chart.m_nXTicks = 50001;
                      // 100 / 1000000 makes a step of 0.0001 on the second axis, far below a
                      // pixel.
                      p.chart.m_nY2Ticks = 1000001;
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two billion values on each axis: work that follows the values rather than the pixels takes
// minutes, and the test's timeout tells.
TEST(DenseTicksBounded, BillionsOfValuesDrawAPixelAtATime) {
    Painted p;
    p.chart.m_bGridVisible = true;
    p.chart.m_crGrid = DrawnMarks::kGrid;
    p.Curve("20_DEFAULT000", 0, {{0, 0}, {2e9, 2e9}});
    p.chart.ScaleAxes(0, 2e9, 0, 2e9, 1, 1, 400, 300);
    // Checked before drawing: 2e9 + 1 still fits an int, and with a smaller count the test would
    // prove nothing.
    ASSERT_EQ(p.chart.m_nXTicks, 2000000001);
    p.Draw();
    const DrawnMarks drawn(p);
    const Rect& plot = p.chart.m_rcPlot;
    // One mark a pixel with both edges included, hence the + 1.
    EXPECT_EQ(drawn.x.ticks.size(), static_cast<size_t>(plot.right - plot.left + 1));
    EXPECT_EQ(drawn.x.grid, drawn.x.ticks);
    EXPECT_EQ(drawn.y.ticks.size(), static_cast<size_t>(plot.bottom - plot.top + 1));
    EXPECT_EQ(drawn.y.grid, drawn.y.ticks);
}

struct DenseLabelCase {
    const char* name;
    const char* format;
    double min, max, step;
};

void PrintTo(const DenseLabelCase& c, std::ostream* os) { *os << c.name; }

class DenseLabels : public testing::TestWithParam<DenseLabelCase> {};

// The x labels that the loop over every value keeps: each value's label in turn, kept when it
// keeps 5 pixels from the one kept last and from the first and last labels (the test target's
// text is 6 pixels a character, 10 high).
std::vector<std::pair<int, std::u16string>> LoopLabels(const CPlotChartCtrl& c) {
    auto label = [&](double v) {
        const std::string text = c.FormatTickLabel(AXIS_X, v);
        const int w = 6 * static_cast<int>(text.size());
        // Centred with the integer half of the width, which has to match the chart's own placement
        // to the pixel. The top stays 0, since only the horizontal distance matters among labels
        // of one row.
        const int left = c.XToPixel(v) - w / 2;
        return CTickLabel{Rect{left, 0, left + w, 10}, text};
    };
    const CTickLabel first = label(c.m_dCurMinX), last = label(c.m_dCurMaxX);
    std::vector<CTickLabel> kept{first};
    // The minimum is offered again as the first value, but its label covers the one already kept
    // and is turned down. Each step in these cases moves the sum, so no guard against standing
    // still is needed.
    for (double v = c.m_dCurMinX; v < c.m_dCurMaxX + c.m_dXStep / 2; v += c.m_dXStep)
        AcceptTickLabel(kept, label(v), first, last, 5, 0);
    // Added without a check, as the labels before it had to keep clear of it already.
    kept.push_back(last);
    std::vector<std::pair<int, std::u16string>> out;
    // Widening byte by byte is right for ASCII only, which these number formats produce.
    for (const CTickLabel& l : kept) out.emplace_back(l.m_rc.left, std::u16string(l.m_strText.begin(), l.m_strText.end()));
    return out;
}

// Many values on each pixel, labels that grow or shrink along the axis: the labels drawn are the
// ones the loop over every value keeps, in the same order.
TEST_P(DenseLabels, AreTheOnesTheLoopOverEveryValueKeeps) {
    const DenseLabelCase& c = GetParam();
    Painted p;
    p.chart.SetXFormat(c.format);
    p.chart.SetLeftMargin(40);
    p.chart.SetRightMargin(40);
    p.Curve("20_DEFAULT000", 0, {{c.min, 0}, {c.max, 1}});
    // Scaling may round the ends to the step, so LoopLabels reads the range back from the chart
    // instead of using the row.
    p.chart.ScaleAxes(c.min, c.max, -DBL_MAX, DBL_MAX, c.step, 0, 400, 300);
    p.Draw();
    const int labelTop = DrawnMarks(p).xAxis + 2 * p.chart.m_nXTickLength + 2;
    std::vector<std::pair<int, std::u16string>> drawn;
    for (const DrawEvent& e : p.TextsDrawn())
        if (e.points[0].y == labelTop) drawn.emplace_back(e.points[0].x, e.text);
    // Position and text both have to match, in the order drawn.
    EXPECT_EQ(drawn, LoopLabels(p.chart));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DenseLabels,
    testing::Values(DenseLabelCase{"FewOnAPixelAnyFormat", "%g", 0, 300, 0.7},
                    DenseLabelCase{"WholeNumbersAcrossZero", "%.0f", -700, 700, 1},
                    DenseLabelCase{"NegativeNarrowTowardZero", "%#.1f", -100, 0, 1e-3},
                    DenseLabelCase{"AcrossZeroMinusZeroFirst", "%.1f", -5, 5, 1e-5},
                    DenseLabelCase{"Exponents", "%.2e", -100, -1, 1e-3},
                    DenseLabelCase{"Thousands", "%.0f", 0, 100000, 1},
                    // Labels narrow toward zero: a pixel's first label can be too wide where a
                    // later one on it fits.
                    DenseLabelCase{"NarrowerLaterOnTheSamePixel", "%.0f", -100000, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Thousands of distinct labels cost a few measurements when the digits have one width, and every
// size is the one measured for the text itself, whatever the digits.
TEST(TickLabels, SizesOfManyTextsAreMeasuredOncePerShape) {
    struct {
        const char* name;
        int widthOfOne;  // the digit 1; every other character is 6 wide
        size_t mostMeasured;
    } cases[] = {
        {"TabularDigits", 6, 100},        // a few dozen shapes: sign, length, fraction
        {"NarrowOne", 4, 5000 + 10},     // each text once, and the digits once
    };
    for (const auto& c : cases) {
        size_t measured = 0;
        auto measure = [&](const std::string& text) {
            ++measured;
            int w = 0;
            for (char ch : text) w += ch == '1' ? c.widthOfOne : 6;
            return Size{w, text.empty() ? 0 : 10};
        };
        TickLabelSizes sizes(measure);
        // 5000 different texts: -14000 to 20993 in sevens, with ".5" unless the counter is
        // divisible by 3. That makes 2 signs, 5 lengths and 2 endings, at most 20 shapes, well
        // under the 100 measurements allowed.
        for (int i = -2000; i < 3000; ++i) {
            const std::string text = std::to_string(i * 7) + (i % 3 ? ".5" : "");
            // Asking for the expected size goes through the same counter, so the count is put back
            // afterwards; only the calls made by sizes are to be counted.
            const size_t before = measured;
            const Size expected = measure(text);
            measured = before;
            ASSERT_EQ(sizes(text), expected) << c.name << " " << text;
        }
        EXPECT_LE(measured, c.mostMeasured) << c.name;
    }
}

// ---- Frame, background and text ------------------------------------------------------------------

TEST(Frame, BackgroundFirstAndEtchedEdgeLast) {
    for (int bkMode : {1, 2}) {
        Painted p;
        p.chart.SetBkMode(bkMode);
        p.chart.m_crBackground = 0x123456;
        p.Draw();
        const auto fills = p.target.Of(Op::FillRect);
        ASSERT_FALSE(fills.empty());
        // Mode 2 fills the window before anything else is recorded, mode 1 leaves it out. The
        // frame consists of fills too, hence the test for position and colour.
        const bool filled = p.target.events.front().op == Op::FillRect && p.target.events.front().color == 0x123456;
        EXPECT_EQ(filled, bkMode == 2);
        if (filled) {
            EXPECT_EQ(p.target.events.front().box, (Rect{0, 0, 400, 300}));
        }
        // The frame's outer ring starts with the shadow colour on top.
        const DrawEvent& last = p.target.events.back();
        EXPECT_EQ(last.op, Op::FillRect);
        bool shadowTop = false;
        for (const DrawEvent& e : fills)
            if (e.color == 0xA0A0A0 && e.box == Rect{0, 0, 399, 1}) shadowTop = true;
        EXPECT_TRUE(shadowTop);
    }
}

TEST(Frame, DrawingLeavesTheDeviceContextAsItWas) {
    Painted p;
    p.chart.m_strLabelX = "x";
    p.chart.m_strLabelY = "y";
    p.chart.m_bGridVisible = true;
    p.Curve("20_DEFAULT000", 0, {{0, 0}, {1, 1}});
    p.Texts("60_TEXT000", "t");
    p.Draw();
    EXPECT_TRUE(p.target.live.empty());
    platform::DeviceContext* dc = p.graphics.GetDC();
    ASSERT_NE(dc, nullptr);
    // State changed while painting, such as the background mode and the selected font, has to be
    // back at its initial value.
    EXPECT_EQ(dc->GetBkMode(), platform::OPAQUE);
    EXPECT_EQ(dc->GetCurrentFont().lfHeight, 16);  // the stock system font again
    p.graphics.ReleaseDC(dc);
    // The graphics passed to DrawChart is held for the painting only.
    EXPECT_EQ(p.chart.GetTarget(), nullptr);
}

TEST(Titles, PlacedAroundThePlot) {
    Painted p;
    p.chart.m_strLabelX = "time";
    p.chart.m_strLabelY = "speed";
    p.chart.m_strLabelY2 = "power";
    p.chart.m_strLabelPosY = "top";
    p.Curve("20_DEFAULT000", 0, {{0, 0}, {1, 1}});
    p.Draw();
    const Rect& plot = p.chart.m_rcPlot;
    std::map<std::u16string, DrawEvent> titles;
    // Keyed by text: tick labels land in the map too but differ from the three titles.
    for (const DrawEvent& e : p.TextsDrawn()) titles.insert_or_assign(e.text, e);
    ASSERT_EQ(titles.count(u"time"), 1u);
    EXPECT_EQ(titles.at(u"time").points[0], (Point{(plot.left + plot.right) / 2, plot.bottom + 10 + 4}));
    EXPECT_EQ(titles.at(u"time").textAlign, platform::TA_CENTER | platform::TA_TOP);
    EXPECT_EQ(titles.at(u"time").font.lfWeight, 300);
    EXPECT_EQ(titles.at(u"time").font.lfHeight, 12);
    // "top" in lower case: horizontal, its right end 4 pixels left of the plot.
    EXPECT_EQ(titles.at(u"speed").points[0], (Point{plot.left - 4, plot.top - 10 - 4}));
    EXPECT_EQ(titles.at(u"speed").textAlign, platform::TA_RIGHT | platform::TA_TOP);
    EXPECT_EQ(titles.at(u"speed").font.lfEscapement, 0);
    // Vertical at the right edge, reading upward.
    EXPECT_EQ(titles.at(u"power").points[0], (Point{400 - 10 - 2, (plot.top + plot.bottom) / 2}));
    // Escapement counts in tenths of a degree, so 900 is a quarter turn counterclockwise.
    EXPECT_EQ(titles.at(u"power").font.lfEscapement, 900);
}

// While a metafile is recorded, every chart text goes through the graphics side, and the layout
// is the one of the device-context side.
TEST(Recording, TextsAreGraphicsStringsInTheSameLayout) {
    // The same chart drawn both ways; this first run supplies the layout and number of texts to
    // expect.
    Painted gdi;
    gdi.chart.m_strLabelY = "speed";
    gdi.Curve("20_DEFAULT000", 0, {{0, 0}, {1, 1}});
    gdi.Draw();

    Painted recorded;
    recorded.chart.m_strLabelY = "speed";
    recorded.Curve("20_DEFAULT000", 0, {{0, 0}, {1, 1}});
    recorded.chart.m_bRecording = true;
    recorded.Draw();

    EXPECT_EQ(recorded.chart.m_rcPlot, gdi.chart.m_rcPlot);
    EXPECT_TRUE(recorded.TextsDrawn().empty());
    const auto strings = recorded.target.Of(Op::DrawString);
    ASSERT_EQ(strings.size(), gdi.TextsDrawn().size());
    for (const DrawEvent& s : strings) {
        // Only the y title is vertical, so the other strings need no transform.
        if (s.text != u"speed") {
            EXPECT_TRUE(s.graphics.world.IsIdentity());
            continue;
        }
        // Rotated a quarter turn: world (-y, x) is the device point (0, middle).
        EXPECT_EQ(s.graphics.world.m12, -1);
        EXPECT_EQ(s.graphics.world.m21, 1);
        const int middle = (recorded.chart.m_rcPlot.top + recorded.chart.m_rcPlot.bottom) / 2;
        EXPECT_FLOAT_EQ(s.rectF.X, -middle - 15);  // centred: half of 30 pixels
        EXPECT_FLOAT_EQ(s.rectF.Y, 0);
    }
    for (size_t i = 0; i < strings.size(); ++i) EXPECT_EQ(strings[i].argb, 0xFF000000u);
}

struct RecordedTextCase {
    const char* name;
    uint32_t align;
    int escapement;
    bool opaque;
    // For Centre, 24 wide at x 100 starts at 100 - 12 = 88, and Right at 100 - 24 = 76. Upward
    // text is placed in the turned system, where device (100, 50) is (-50, 100); centring then
    // gives -50 - 12 = -62.
    platform::RectF box;  // where the string goes (world coordinates)
    bool rotated;
};

class RecordedTextAt : public testing::TestWithParam<RecordedTextCase> {};

// "abcd" measures 24 x 10; the box is placed by the alignment and filled first when opaque.
TEST_P(RecordedTextAt, BoxFollowsAlignmentAndEscapement) {
    const RecordedTextCase& c = GetParam();
    RecordingTarget target;
    platform::Graphics graphics(target);
    CPlotChartCtrl chart;
    chart.m_bRecording = true;
    chart.SetTarget(&graphics);
    // Font, alignment, modes and colours are set on the device context; in recording mode
    // DrawTextAt has to carry them over to the graphics call.
    platform::DeviceContext* dc = chart.GetTargetDC();
    platform::LogFont lf;
    lf.lfHeight = -11;
    lf.lfEscapement = c.escapement;
    platform::GdiObject font = dc->CreateFontIndirect(lf);
    dc->SelectObject(font);
    dc->SetTextAlign(c.align);
    dc->SetBkMode(c.opaque ? platform::OPAQUE : platform::TRANSPARENT);
    // A COLORREF keeps red in its lowest byte and ARGB keeps blue there, so 0x112233 arrives as
    // 0xFF332211 with full opacity.
    dc->SetBkColor(0x112233);
    dc->SetTextColor(0x445566);
    chart.DrawTextAt(100, 50, "abcd");
    chart.SetTarget(nullptr);

    const auto strings = target.Of(Op::DrawString);
    ASSERT_EQ(strings.size(), 1u);
    const DrawEvent& s = strings[0];
    EXPECT_FLOAT_EQ(s.rectF.X, c.box.X);
    EXPECT_FLOAT_EQ(s.rectF.Y, c.box.Y);
    EXPECT_FLOAT_EQ(s.rectF.Width, c.box.Width);
    EXPECT_EQ(s.argb, 0xFF665544u);
    EXPECT_EQ(s.font.lfEscapement, 0) << "rotation goes through the world transform";
    EXPECT_EQ(s.graphics.world.IsIdentity(), !c.rotated);
    EXPECT_TRUE(graphics.GetTransform().IsIdentity()) << "the transform is reset afterwards";
    const auto fills = target.Of(Op::FillRectangle);
    ASSERT_EQ(fills.size(), c.opaque ? 1u : 0u);
    if (c.opaque) {
        EXPECT_FLOAT_EQ(fills[0].rectF.X, c.box.X);
        EXPECT_EQ(fills[0].argb, 0xFF332211u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecordedTextAt,
    testing::Values(RecordedTextCase{"Left", platform::TA_LEFT, 0, false, {100, 50, 24, 10}, false},
                    RecordedTextCase{"Centre", platform::TA_CENTER, 0, true, {88, 50, 24, 10}, false},
                    RecordedTextCase{"Right", platform::TA_RIGHT, 0, false, {76, 50, 24, 10}, false},
                    RecordedTextCase{"UpwardCentred", platform::TA_CENTER, 900, true, {-62, 100, 24, 10}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Recording, RectangleTextFlagsBecomeStringFormat) {
    struct Case {
        uint32_t flags;
        platform::StringAlignment alignment, lineAlignment;
        int formatFlags;
    };
    using SA = platform::StringAlignment;
    // The rows differ by single bits: against 0x24, adding 2 gives Far and adding 1 gives Center.
    // In 0x03 both are set and Center wins; without 4 and 0x20 the line alignment is Near and the
    // line limit is gone.
    for (const Case& c : {Case{0x24, SA::Near, SA::Center, platform::StringFormatFlagsLineLimit},
                          Case{0x26, SA::Far, SA::Center, platform::StringFormatFlagsLineLimit},
                          Case{0x25, SA::Center, SA::Center, platform::StringFormatFlagsLineLimit},
                          Case{0x03, SA::Center, SA::Near, 0}}) {
        RecordingTarget target;
        platform::Graphics graphics(target);
        CPlotChartCtrl chart;
        chart.m_bRecording = true;
        chart.SetTarget(&graphics);
        chart.DrawTextInRect("label", Rect{10, 20, 70, 40}, c.flags);
        chart.SetTarget(nullptr);
        const auto strings = target.Of(Op::DrawString);
        ASSERT_EQ(strings.size(), 1u);
        EXPECT_EQ(strings[0].format.alignment, c.alignment) << c.flags;
        EXPECT_EQ(strings[0].format.lineAlignment, c.lineAlignment) << c.flags;
        EXPECT_EQ(strings[0].format.formatFlags, c.formatFlags) << c.flags;
        EXPECT_FLOAT_EQ(strings[0].rectF.Width, 60);
        EXPECT_FLOAT_EQ(strings[0].rectF.Height, 20);
        // The default device context is opaque: the rectangle is filled first.
        EXPECT_EQ(target.Of(Op::FillRectangle).size(), 1u);
    }
}

TEST(Text, NothingWithoutATargetOrForAnEmptyText) {
    CPlotChartCtrl chart;
    EXPECT_EQ(chart.MeasureText("abc"), (Size{0, 0}));
    // Without a target these have nothing to draw on and must return quietly.
    chart.DrawTextAt(1, 2, "abc");
    chart.DrawTextInRect("abc", Rect{0, 0, 10, 10}, 0);
    RecordingTarget target;
    platform::Graphics graphics(target);
    chart.SetTarget(&graphics);
    EXPECT_EQ(chart.MeasureText(""), (Size{0, 0}));
    EXPECT_EQ(chart.MeasureText("abc"), (Size{18, 10}));
    chart.DrawTextAt(1, 2, "");
    chart.SetTarget(nullptr);
    // Measuring leaves no event and the empty text draws nothing, so the record is still blank.
    EXPECT_TRUE(target.events.empty());
}

}  // namespace
