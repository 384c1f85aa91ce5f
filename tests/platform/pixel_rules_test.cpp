// Pixel rules of the drawing layer on tiny pictures.
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "draw_test_support.h"

namespace platform::testing {
namespace {

// Draws small figures through the device context and the graphics object, then reads pixels back
// to pin down exactly which ones are set. Device-context drawing sits in an inner block, so that
// CanvasDc, the pens and the selections are gone before the canvas is inspected or drawn on
// through its graphics object. The parameterised suites pair a case struct with a fixture and a
// list of cases whose names become test names. Boxes are half-open: right and bottom lie one past
// the last pixel. Unpainted pixels are black and count as not set.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

struct LineCase {
    const char* name;
    // GoogleTest finds this overload by argument-dependent lookup and prints the case name in
    // messages; without it the struct would be dumped as raw bytes, pointer value included.
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
    Point from, to;
};

class OnePixelLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(OnePixelLines, SetFirstPixelLeaveOutLast) {
    const LineCase& c = GetParam();
    Canvas canvas(32, 32);
    {
        CanvasDc out(canvas);
        GdiObject pen = out.dc.CreatePen(PS_SOLID, 1, kRed);
        // Declared after the pen, so it is destroyed before it: the selection ends while the pen
        // still exists. The other tests keep the same order.
        SelectGuard selected(out.dc, pen);
        out.dc.MoveToEx(c.from.x, c.from.y);
        out.dc.LineTo(c.to.x, c.to.y);
    }
    EXPECT_TRUE(canvas.IsSet(c.from.x, c.from.y));
    EXPECT_FALSE(canvas.IsSet(c.to.x, c.to.y));
    // The longer axis gives the number of pixels, because the end point is left out: (2,5) to
    // (20,5) has 18 steps and sets x = 2 to 19.
    const int steps = std::max(std::abs(c.to.x - c.from.x), std::abs(c.to.y - c.from.y));
    // Together with the loop below this is an exact match: the loop proves that the expected
    // pixels are there, the count that there are no others. Rgb() brings a COLORREF, which keeps
    // red in its low byte, into the 0xRRGGBB order of the canvas.
    EXPECT_EQ(canvas.Count(Rgb(kRed)), steps);
    // One pixel per step along the line, every one on the ideal line for these slopes.
    for (int k = 0; k < steps; ++k) {
        // The division leaves no remainder because each case moves by 0 or by the full step count
        // on an axis. For diagonalUp, 17 steps and k = 5 give x = 3 + 85 / 17 = 8 and y = 20 - 85
        // / 17 = 15.
        const int x = c.from.x + (c.to.x - c.from.x) * k / steps;
        const int y = c.from.y + (c.to.y - c.from.y) * k / steps;
        EXPECT_TRUE(canvas.IsSet(x, y)) << x << "," << y;
    }
}

// The last argument turns the case name into part of the test name, so names must be unique and
// made of letters, digits and underscores. Left and upward cases are listed separately because the
// pixel left out changes sides with the direction.
INSTANTIATE_TEST_SUITE_P(Directions, OnePixelLines,
                         ::testing::Values(LineCase{"horizontal", {2, 5}, {20, 5}}, LineCase{"horizontalLeft", {20, 5}, {2, 5}},
                                           LineCase{"vertical", {7, 3}, {7, 25}}, LineCase{"verticalUp", {7, 25}, {7, 3}},
                                           LineCase{"diagonal", {3, 3}, {20, 20}}, LineCase{"antiDiagonal", {20, 3}, {3, 20}},
                                           LineCase{"diagonalUp", {3, 20}, {20, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Markers, StarOfSizeEightIsSymmetric) {
    // The star marker's lines, drawn as the marker routine draws them around (15, 15), half-size 4.
    Canvas canvas(31, 31);
    const int x = 15, y = 15, h = 4;
    // With these numbers the marker box is l = t = 11 and r = b = 19.
    const int l = x - h, t = y - h, r = x + h, b = y + h;
    {
        CanvasDc out(canvas);
        GdiObject pen = out.dc.CreatePen(PS_SOLID, 1, kRed);
        SelectGuard selected(out.dc, pen);
        const int cy = t + (b - t) / 2, cx = l + (r - l) / 2;
        // Starts are moved in by one while ends stay on the box edge, since LineTo leaves out its
        // last pixel. The first diagonal goes from (12,12) to (19,19) and sets 12 to 18, which is
        // three pixels on both sides of the centre 15. Starting at l would make the star lopsided.
        const std::pair<Point, Point> lines[] = {{{l + 1, t + 1}, {r, b}}, {{r - 1, t + 1}, {l, b}},
                                                   {{l + 1, cy}, {r, cy}}, {{cx, t + 1}, {cx, b}}};
        for (const auto& [from, to] : lines) {
            out.dc.MoveToEx(from.x, from.y);
            out.dc.LineTo(to.x, to.y);
        }
    }
    EXPECT_EQ(canvas.InkBox(), (Rect{x - 3, y - 3, x + 4, y + 4}));
    // The canvas is 31 wide so that 15 is its middle column: the mirror 2 * 15 - px maps 0 to 30
    // and never leaves the picture. The third check mirrors on the diagonal by swapping x and y.
    for (int py = 0; py < 31; ++py)
        for (int px = 0; px < 31; ++px) {
            EXPECT_EQ(canvas.IsSet(px, py), canvas.IsSet(2 * x - px, py)) << px << "," << py;
            EXPECT_EQ(canvas.IsSet(px, py), canvas.IsSet(px, 2 * y - py)) << px << "," << py;
            EXPECT_EQ(canvas.IsSet(px, py), canvas.IsSet(py, px)) << px << "," << py;
        }
    // Each of the four lines sets 7 pixels and they share the centre, so 6 remain for each line
    // plus the centre once: 25.
    EXPECT_EQ(canvas.Count(Rgb(kRed)), 4 * 6 + 1);
}

struct BoxCase {
    const char* name;
    friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
    bool ellipse;
    // Passed unchanged to the drawing call and also expected as the ink box, so right and bottom
    // are exclusive in both uses.
    Rect box;
};

class FigureBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FigureBoxes, CoverTheirBoxWithoutRightAndBottomEdge) {
    const BoxCase& c = GetParam();
    Canvas canvas(40, 40);
    {
        CanvasDc out(canvas);
        GdiObject pen = out.dc.CreatePen(PS_SOLID, 1, kRed);
        GdiObject brush = out.dc.CreateSolidBrush(kGreen);
        SelectGuard penSelected(out.dc, pen);
        SelectGuard brushSelected(out.dc, brush);
        if (c.ellipse) out.dc.Ellipse(c.box.left, c.box.top, c.box.right, c.box.bottom);
        else out.dc.Rectangle(c.box.left, c.box.top, c.box.right, c.box.bottom);
    }
    EXPECT_EQ(canvas.InkBox(), c.box);
    // The middle of the pixels really covered, hence the - 1: for {5, 6, 25, 17} the last column
    // is 24 and the last row 16, which gives (14, 11). On this row an ellipse touches its left and
    // right edges, so one set of checks fits both figures.
    const int cx = (c.box.left + c.box.right - 1) / 2, cy = (c.box.top + c.box.bottom - 1) / 2;
    EXPECT_EQ(canvas.At(cx, cy), Rgb(kGreen)) << "filled inside";
    EXPECT_EQ(canvas.At(c.box.left, cy), Rgb(kRed)) << "outlined on the left edge";
    EXPECT_EQ(canvas.At(c.box.right - 1, cy), Rgb(kRed)) << "outlined on the last column";
}

INSTANTIATE_TEST_SUITE_P(Figures, FigureBoxes,
                         ::testing::Values(BoxCase{"rectangle", false, {5, 6, 25, 17}}, BoxCase{"ellipse", true, {5, 6, 25, 17}},
                                           BoxCase{"markerCircle", true, {11, 11, 20, 20}},
                                           BoxCase{"markerSquare", false, {11, 11, 20, 20}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Polygons, WindingFillsTheStarCentreAlternateLeavesIt) {
    // A five-pointed star drawn in one stroke crosses itself around its centre.
    const Point star[] = {{50, 5}, {76, 90}, {5, 35}, {95, 35}, {24, 90}};
    // The outline runs twice around the centre in the same direction. WINDING fills where the
    // winding number is not zero, so 2 counts as inside; ALTERNATE fills where the number of
    // crossings is odd, so the centre stays empty. The tips are enclosed once and are filled in
    // both modes.
    for (int mode : {WINDING, ALTERNATE}) {
        Canvas canvas(100, 100);
        {
            CanvasDc out(canvas);
            // With a null pen no outline is drawn, so a set pixel can come only from the brush and
            // its fill mode.
            GdiObject pen = out.dc.CreatePen(PS_NULL, 1, 0);
            GdiObject brush = out.dc.CreateSolidBrush(kGreen);
            SelectGuard penSelected(out.dc, pen);
            SelectGuard brushSelected(out.dc, brush);
            const int previous = out.dc.SetPolyFillMode(mode);
            out.dc.Polygon(star);
            out.dc.SetPolyFillMode(previous);
        }
        EXPECT_EQ(canvas.At(50, 20), Rgb(kGreen)) << "a point of the star, mode " << mode;
        EXPECT_EQ(canvas.IsSet(50, 55), mode == WINDING) << "the centre, mode " << mode;
    }
}

struct DashCase {
    const char* name;
    friend void PrintTo(const DashCase& c, std::ostream* os) { *os << c.name; }
    // Dash and gap lengths as given to the pen, before the caps change them.
    std::vector<uint32_t> pattern;
    // Lengths measured in the picture. A square cap adds half the width of 3 at both ends of a
    // dash, so a dash gains 3 and a gap loses 3: {6, 12} becomes 9 and 9, {1, 9} becomes 4 and 6.
    int on, off;
};

class GeometricDashes : public ::testing::TestWithParam<DashCase> {};

TEST_P(GeometricDashes, SquareCapsApplyToEveryDash) {
    const DashCase& c = GetParam();
    Canvas canvas(200, 20);
    {
        CanvasDc out(canvas);
        GdiObject pen = out.dc.ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_SQUARE, 3,
                                            LogBrush{BS_SOLID, kRed}, c.pattern);
        // An assertion instead of an expectation: without a pen the rest would measure a line
        // drawn with something else.
        ASSERT_TRUE(pen);
        SelectGuard selected(out.dc, pen);
        out.dc.MoveToEx(10, 10);
        out.dc.LineTo(190, 10);
    }
    const std::vector<int> runs = canvas.RowRuns(10, 0, 200);
    // runs[0] is empty and runs[1] the black start; then on, off, ... up to the cut last dash.
    ASSERT_GT(runs.size(), 7u);
    // Even runs are lit and odd ones dark. The last two are left out because the line's end cuts
    // the final dash and the dark rest of the row follows it. The size check above keeps this loop
    // from passing without comparing anything.
    for (size_t i = 2; i + 2 < runs.size(); ++i) EXPECT_EQ(runs[i], i % 2 == 0 ? c.on : c.off) << "run " << i;
    EXPECT_TRUE(canvas.IsSet(9, 10)) << "the square cap reaches half the width before the start";
    EXPECT_FALSE(canvas.IsSet(9, 8)) << "three pixels wide";
    // Row 11 is the lowest of the three rows 9 to 11, so this and the check on row 8 show that the
    // line is centred on row 10.
    EXPECT_TRUE(canvas.IsSet(12, 11));
}

INSTANTIATE_TEST_SUITE_P(Patterns, GeometricDashes,
                         ::testing::Values(DashCase{"dash", {6, 12}, 9, 9}, DashCase{"dot", {1, 9}, 4, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CosmeticDashes, PatternRunsOnAcrossPolylineSegments) {
    Canvas canvas(120, 20);
    {
        CanvasDc out(canvas);
        GdiObject pen = out.dc.CreatePen(PS_DASH, 1, kRed);
        SelectGuard selected(out.dc, pen);
        out.dc.SetBkMode(TRANSPARENT);
        // Two segments on one row: the break at x = 30 falls inside a dash.
        const Point points[] = {{0, 5}, {30, 5}, {110, 5}};
        out.dc.Polyline(points);
    }
    const std::vector<int> runs = canvas.RowRuns(5, 0, 110);
    // Dashes of 18 and gaps of 6 repeat after 24 pixels, so the second dash covers x = 24 to 41
    // and the join at 30 lies in it. A pattern restarted at the join would give a run of 6 + 18 =
    // 24 there. Four periods take 96 pixels, and the remaining 14 reach the end at 110.
    const std::vector<int> expected = {18, 6, 18, 6, 18, 6, 18, 6, 14};
    EXPECT_EQ(runs, expected);
}

TEST(CosmeticDashes, OpaqueBackgroundFillsTheGaps) {
    for (int mode : {TRANSPARENT, OPAQUE}) {
        Canvas canvas(40, 10);
        {
            CanvasDc out(canvas);
            GdiObject pen = out.dc.CreatePen(PS_DOT, 1, kRed);
            SelectGuard selected(out.dc, pen);
            out.dc.SetBkMode(mode);
            out.dc.SetBkColor(kGreen);
            out.dc.MoveToEx(0, 5);
            out.dc.LineTo(30, 5);
        }
        EXPECT_EQ(canvas.At(0, 5), Rgb(kRed));
        // x = 4 lies in the first gap, so it shows the background colour when the mode is OPAQUE
        // and stays untouched when it is TRANSPARENT. The background colour is set in both modes,
        // so the mode alone makes the difference.
        EXPECT_EQ(canvas.At(4, 5), mode == OPAQUE ? Rgb(kGreen) : kBlack) << "mode " << mode;
    }
}

TEST(GraphicsPens, DottedLineWithRoundCapsKeepsItsGaps) {
    Canvas canvas(100, 20);
    PenF pen;
    pen.color = 0xFFFF0000;
    pen.width = 3;
    pen.dashStyle = DashStyle::Dot;
    pen.startCap = pen.endCap = LineCap::Round;
    ASSERT_EQ(canvas.graphics->DrawLine(pen, PointF{10, 10}, PointF{90, 10}), Status::Ok);
    const std::vector<int> runs = canvas.RowRuns(10, 0, 100);
    // Flat dots of 3 with gaps of 3 between the round ends of the whole line.
    ASSERT_GT(runs.size(), 20u);
    // Skips the start of the row and the first dot, which the start cap lengthens, and likewise
    // the last three runs. Unlike the square caps of the geometric pens above, round caps here
    // must not widen the inner dots, or the gaps would shrink below 3.
    for (size_t i = 3; i + 3 < runs.size(); ++i) EXPECT_EQ(runs[i], 3) << "run " << i;
    EXPECT_TRUE(canvas.IsSet(9, 10)) << "the start cap reaches out before the first point";
}

TEST(GraphicsPens, CustomDashWithoutPatternDrawsSolid) {
    Canvas canvas(60, 10);
    PenF pen;
    pen.color = 0xFFFF0000;
    pen.dashStyle = DashStyle::Custom;
    ASSERT_EQ(canvas.graphics->DrawLine(pen, PointF{5, 5}, PointF{50, 5}), Status::Ok);
    // The braces make a vector with one element, 45, not one with 45 elements. A single run over x
    // = 5 to 49 means that there is no gap.
    EXPECT_EQ(canvas.RowRuns(5, 5, 50), std::vector<int>{45});
}

TEST(Pens, NullStyleDrawsNothing) {
    Canvas canvas(30, 30);
    {
        CanvasDc out(canvas);
        // Both widths draw on the same canvas, so a stray pixel from either is still there at the
        // final check.
        for (int width : {1, 3}) {
            GdiObject pen = out.dc.CreatePen(PS_NULL, width, kRed);
            SelectGuard selected(out.dc, pen);
            out.dc.MoveToEx(2, 2);
            out.dc.LineTo(25, 20);
            const Point points[] = {{1, 1}, {20, 3}, {5, 25}};
            out.dc.Polyline(points);
        }
    }
    EXPECT_EQ(canvas.InkBox(), Rect{});
}

TEST(Pens, WidthZeroDrawsOnePixelWide) {
    Canvas canvas(30, 30);
    {
        CanvasDc out(canvas);
        GdiObject pen = out.dc.CreatePen(PS_SOLID, 0, kRed);
        SelectGuard selected(out.dc, pen);
        out.dc.MoveToEx(2, 5);
        out.dc.LineTo(20, 5);
    }
    PenF plus;
    plus.color = 0xFF00FF00;
    plus.width = 0;
    EXPECT_EQ(canvas.graphics->DrawLine(plus, PointF{2, 15}, PointF{20, 15}), Status::Ok);
    // Covers both lines at once: rows 5 to 15 and columns 2 to 19, so the graphics line leaves out
    // its end point as well. A line thickened towards the other would stay inside this box, hence
    // the rows checked next to each line.
    EXPECT_EQ(canvas.InkBox(), (Rect{2, 5, 20, 16}));
    for (int y : {4, 6, 14, 16}) EXPECT_FALSE(canvas.IsSet(10, y)) << y;
    EXPECT_EQ(canvas.At(10, 5), Rgb(kRed));
    EXPECT_EQ(canvas.At(10, 15), Rgb(kGreen));
}

TEST(FarCoordinates, LineToTenMillionGoesTheRightWay) {
    // Slope 1/2 towards x = 1e7: inside the picture the line must follow that slope.
    Canvas canvas(64, 64);
    {
        CanvasDc out(canvas);
        GdiObject thin = out.dc.CreatePen(PS_SOLID, 1, kRed);
        SelectGuard selected(out.dc, thin);
        out.dc.MoveToEx(0, 0);
        out.dc.LineTo(10'000'000, 5'000'000);
        GdiObject wide = out.dc.CreatePen(PS_SOLID, 3, kGreen);
        SelectGuard wideSelected(out.dc, wide);
        out.dc.MoveToEx(0, 40);
        out.dc.LineTo(10'000'000, 40);
    }
    PenF pen;
    pen.color = 0xFF0000FF;
    canvas.graphics->DrawLine(pen, PointF{0, 60}, PointF{1e7f, 60 - 5e6f});
    // Integer division picks the row: x = 63 lies at 31.5 on the ideal line and is expected on row
    // 31.
    for (int x : {0, 20, 40, 63}) EXPECT_EQ(canvas.At(x, x / 2), Rgb(kRed)) << x;
    // The columns avoid x = 40, where the blue line, drawn later, crosses row 40.
    for (int x : {0, 32, 63}) EXPECT_EQ(canvas.At(x, 40), Rgb(kGreen)) << x;
    EXPECT_EQ(canvas.At(20, 50), 0x0000FFu) << "the graphics line rises by half a pixel per pixel";
}

struct DenseCase {
    const char* name;
    friend void PrintTo(const DenseCase& c, std::ostream* os) { *os << c.name; }
    std::vector<Point> points;
};

// Many segments up and down one column, as a curve denser than the pixels makes them, set the
// pixels that the line routine sets segment by segment: no more, no fewer.
class DensePolylines : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DensePolylines, SetWhatTheirSegmentsSet) {
    const std::vector<Point>& points = GetParam().points;
    Canvas canvas(24, 24);
    {
        CanvasDc out(canvas);
        GdiObject pen = out.dc.CreatePen(PS_SOLID, 1, kRed);
        SelectGuard selected(out.dc, pen);
        out.dc.Polyline(points);
    }
    std::set<std::pair<int, int>> expected;
    const auto sink = [&](const Rect& run, bool) {
        for (int y = run.top; y < run.bottom; ++y)
            for (int x = run.left; x < run.right; ++x) expected.insert({x, y});
    };
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty list. The phase
    // starts anew for each segment, which is harmless for a solid line. Pixels hit by several
    // segments merge in the set.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        uint64_t phase = 0;
        TraceLine(points[i], points[i + 1], Rect{0, 0, 24, 24}, {}, phase, sink);
    }
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) EXPECT_EQ(canvas.IsSet(x, y), expected.count({x, y}) == 1) << x << "," << y;
}

std::vector<Point> Wavy() {
    // Five samples a column, wandering a few pixels up and down, across the whole picture.
    std::vector<Point> points;
    unsigned noise = 12345;
    for (int i = 0; i < 5 * 24; ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on each run and a
        // failure can be repeated. The remainder 0 to 6 puts y between 9 and 15.
        noise = noise * 1103515245u + 12345u;
        points.push_back({i / 5, 12 + static_cast<int>((noise >> 16) % 7) - 3});
    }
    return points;
}

// In endsWhereItPassed the end row 8 is set although the last segment leaves it out, because
// earlier segments crossed it. In farCoordinates the two y values lie 4,000,000,000 apart, more
// than a 32-bit int can hold, so differences need a wider type.
INSTANTIATE_TEST_SUITE_P(
    Columns, DensePolylines,
    ::testing::Values(DenseCase{"wavy", Wavy()},
                      // Ends on a lowest pixel that no segment before reached: it stays unset.
                      DenseCase{"endsOnNewExtreme", {{5, 10}, {5, 4}, {5, 12}, {5, 15}}},
                      DenseCase{"endsWhereItPassed", {{5, 10}, {5, 4}, {5, 12}, {5, 8}}},
                      DenseCase{"repeatedPoints", {{5, 10}, {5, 10}, {5, 13}, {5, 13}, {5, 9}, {6, 9}}},
                      // Back on a column after leaving it: the gap between the two visits stays.
                      DenseCase{"returnsToColumn", {{5, 2}, {5, 4}, {9, 4}, {5, 12}, {5, 14}}},
                      DenseCase{"leavesThePicture", {{3, 20}, {3, -5}, {3, 30}, {3, 22}, {-4, 22}, {-4, 2}, {24, 2}}},
                      DenseCase{"farCoordinates", {{7, 2'000'000'000}, {7, -2'000'000'000}, {7, 5}, {8, 5}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Edges, EtchedEdgeIsTwoRings) {
    Canvas canvas(20, 20);
    {
        CanvasDc out(canvas);
        out.dc.DrawEdge(Rect{2, 2, 18, 18}, EDGE_ETCHED, BF_RECT);
    }
    const uint32_t shadow = Rgb(GetSysColor(COLOR_BTNSHADOW));
    const uint32_t light = Rgb(GetSysColor(COLOR_BTNHIGHLIGHT));
    // The sides are probed at their middle, away from the corners where two colours meet. The box
    // ends at 18, so the outer ring lies on 2 and 17 and the inner one on 3 and 16, with the
    // colours swapped.
    EXPECT_EQ(canvas.At(10, 2), shadow);   // outer top
    EXPECT_EQ(canvas.At(2, 10), shadow);   // outer left
    EXPECT_EQ(canvas.At(10, 17), light);   // outer bottom
    EXPECT_EQ(canvas.At(17, 10), light);   // outer right
    EXPECT_EQ(canvas.At(10, 3), light);    // inner top
    EXPECT_EQ(canvas.At(3, 10), light);    // inner left
    EXPECT_EQ(canvas.At(10, 16), shadow);  // inner bottom
    EXPECT_EQ(canvas.At(16, 10), shadow);  // inner right
    EXPECT_EQ(canvas.At(10, 10), kBlack);
    EXPECT_EQ(canvas.InkBox(), (Rect{2, 2, 18, 18}));
}

}  // namespace
}  // namespace platform::testing
