// Element drawing: pens from line styles, GDI and GDI+ curves, polygons, markers, texts and
// labels, and the device context left as it was found.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/markers.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"
#include "platform/graphics.h"
#include "platform/raster_target.h"
#include "tests/chart/recording_target.h"

using platform::Point;
using platform::Rect;
using tulvar_test::DrawEvent;
using tulvar_test::Op;
using tulvar_test::RecordingTarget;

namespace {

// A chart whose mapping is the identity in x and flips y: (x, y) lands on pixel (x, 100 - y).
void UnitMapping(CPlotChartCtrl& chart) {
    // For example, data point (10, 10) lands on pixel (10, 90). The second y axis gets the same
    // range as the first, so the mapping doesn't depend on which of them an element uses.
    chart.SetWindowSize(200, 200);
    chart.m_rcPlot = Rect{0, 0, 100, 100};
    chart.m_dCurMinX = chart.m_dCurMinY = chart.m_dCurMinY2 = 0;
    chart.m_dCurMaxX = chart.m_dCurMaxY = chart.m_dCurMaxY2 = 100;
}

// A chart that draws into a recorder instead of a picture. The order of the members matters:
// graphics is built on target, so target has to be constructed before it and destroyed after it.
struct Drawing {
    RecordingTarget target{200, 200};
    platform::Graphics graphics{target};
    CPlotChartCtrl chart;

    Drawing() {
        UnitMapping(chart);
        chart.SetTarget(&graphics);
    }
    ~Drawing() { chart.SetTarget(nullptr); }
    // Runs both passes, the second being the text pass. Tests that expect exactly one event
    // therefore also show that an element doesn't draw its shape again in the second pass.
    void Paint(CBaseCurve& element) {
        element.Paint(chart, false);
        element.Paint(chart, true);
    }
};

// Sets the whole-number width, which the GDI pen tests vary, and the float width, which the GDI+
// tests override. Each point goes to the index equal to the current count, which appends it.
std::unique_ptr<CPointCurve> Curve(std::vector<CPlotPoint> points, int style = 0, int width = 1) {
    auto curve = std::make_unique<CPointCurve>();
    curve->m_style.m_nStyle = style;
    curve->m_style.m_nWidth = width;
    curve->m_style.m_fWidth = static_cast<float>(width);
    for (const CPlotPoint& p : points) curve->SetPoint(static_cast<int>(curve->m_points.size()), p.x, p.y);
    return curve;
}

// ---- Pens ----------------------------------------------------------------------------------------

struct PenCase {
    const char* name;
    int style, width;
    bool extended;
    // For an extended pen the style word also carries type and end-cap bits; Kind() is compared
    // apart from those, and the test checks them with their own masks.
    uint32_t kind;  // the pen's style number (PS_USERSTYLE for wide dashes)
    uint32_t penWidth;
    std::vector<uint32_t> dashes;
};

class ElementPen : public testing::TestWithParam<PenCase> {};

// Draws a two-point curve through GDI and compares the pen recorded with its one polyline. The
// colour must arrive unchanged, in GDI's order with red in the lowest byte.
TEST_P(ElementPen, FollowsTheLineStyle) {
    const PenCase& c = GetParam();
    Drawing d;
    auto curve = Curve({{10, 10}, {50, 50}}, c.style, c.width);
    curve->m_style.m_crLine = 0x123456;
    d.Paint(*curve);
    const auto lines = d.target.Of(Op::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    const platform::PenDesc& pen = lines[0].pen;
    EXPECT_EQ(pen.extended, c.extended);
    EXPECT_EQ(pen.Kind(), c.kind);
    EXPECT_EQ(pen.width, c.penWidth);
    EXPECT_EQ(pen.dashes, c.dashes);
    EXPECT_EQ(pen.color, 0x123456u);
    // The geometric type and the square cap are demanded of extended pens alone; the plain pens in
    // the table make no claim about these bits.
    if (c.extended) {
        EXPECT_EQ(pen.style & platform::PS_ENDCAP_MASK, platform::PS_ENDCAP_SQUARE);
        EXPECT_EQ(pen.style & platform::PS_TYPE_MASK, platform::PS_GEOMETRIC);
    }
}

// Styles 1 to 4 wider than one pixel become extended pens with explicit dashes; the long dash is
// twice the width, 6 at width 3 and 4 at width 2. A dash of width 1 stays a plain PS_DASH pen.
// Code 20 is a marker code, where the width means the marker's size, so 5 is dropped for a pen of
// width 1. Numbers outside the known styles draw solid and keep their width.
INSTANTIATE_TEST_SUITE_P(
    Styles, ElementPen,
    testing::Values(PenCase{"WideDash", 1, 3, true, platform::PS_USERSTYLE, 3, {6, 12}},
                    PenCase{"WideDot", 2, 3, true, platform::PS_USERSTYLE, 3, {1, 9}},
                    PenCase{"WideDashDot", 3, 3, true, platform::PS_USERSTYLE, 3, {6, 12, 1, 12}},
                    PenCase{"WideDashDotDot", 4, 2, true, platform::PS_USERSTYLE, 2, {4, 6, 1, 6, 1, 6}},
                    PenCase{"ThinDash", 1, 1, false, platform::PS_DASH, 1, {}},
                    PenCase{"WideSolid", 0, 3, false, platform::PS_SOLID, 3, {}},
                    PenCase{"NullStyle", 5, 3, false, platform::PS_NULL, 3, {}},
                    PenCase{"MarkerCodeMeansSolidWidthOne", 20, 5, false, platform::PS_SOLID, 1, {}},
                    PenCase{"UserStyleNumberDrawsSolid", 7, 3, false, platform::PS_SOLID, 3, {}},
                    PenCase{"AlternateNumberDrawsSolid", 8, 1, false, platform::PS_SOLID, 1, {}},
                    PenCase{"NegativeStyleDrawsSolid", -1, 4, false, platform::PS_SOLID, 4, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Curves ----------------------------------------------------------------------------------------

struct GraphicsCurveCase {
    const char* name;
    int style;
    float width;
    // Set while the chart's output is being recorded, which changes the dash style of some pens,
    // as the table below shows.
    bool recording;
    bool cardinal;
    platform::DashStyle dash;
};

class GraphicsCurve : public testing::TestWithParam<GraphicsCurveCase> {};

// With GDI+ on, the curve has to go out as one DrawCurve or DrawLines call, depending on
// m_bGdiplusCurve, and not as a GDI polyline as well. The chart's smoothing and compositing
// settings must be in force at that call.
TEST_P(GraphicsCurve, PenFollowsStyleAndRecording) {
    const GraphicsCurveCase& c = GetParam();
    Drawing d;
    d.chart.m_bGdiPlus = true;
    d.chart.m_bRecording = c.recording;
    d.chart.m_nSmoothingMode = 4;
    d.chart.m_nCompositingQuality = 2;
    auto curve = Curve({{10, 10}, {50, 60}, {90, 20}}, c.style);
    curve->m_style.m_fWidth = c.width;
    curve->m_style.m_crLine = 0x332211;
    curve->m_bGdiplusCurve = c.cardinal;
    d.Paint(*curve);
    EXPECT_TRUE(d.target.Of(Op::Polyline).empty());
    const auto drawn = d.target.Of(c.cardinal ? Op::DrawCurve : Op::DrawLines);
    ASSERT_EQ(drawn.size(), 1u);
    const DrawEvent& e = drawn[0];
    EXPECT_EQ(e.penF.dashStyle, c.dash);
    EXPECT_EQ(e.penF.width, c.width);
    // The line colour has red in its lowest byte and the GDI+ pen has it above green and blue:
    // 0x332211 becomes 0x112233, with 0xFF on top for opaque.
    EXPECT_EQ(e.penF.color, 0xFF112233u);
    EXPECT_EQ(e.penF.startCap, platform::LineCap::Round);
    EXPECT_EQ(e.penF.endCap, platform::LineCap::Round);
    EXPECT_EQ(e.graphics.smoothingMode, 4);
    EXPECT_EQ(e.graphics.compositingQuality, 2);
    ASSERT_EQ(e.pointsF.size(), 3u);
    // The middle point (50, 60) keeps its x and lands at y = 100 - 60 = 40.
    EXPECT_EQ(e.pointsF[1].X, 50);
    EXPECT_EQ(e.pointsF[1].Y, 40);
}

// While recording, styles 0 and 7 turn into a custom dash pattern, whereas -1 stays solid and 2
// stays dotted. Without recording, 5 and 20 draw solid. Unlike the GDI pen, marker code 20 keeps
// its float width of 1.75 here, so the two paths must not share that rule.
INSTANTIATE_TEST_SUITE_P(
    Styles, GraphicsCurve,
    testing::Values(GraphicsCurveCase{"Dash", 1, 2.5f, false, false, platform::DashStyle::Dash},
                    GraphicsCurveCase{"DashDotDot", 4, 1, false, false, platform::DashStyle::DashDotDot},
                    GraphicsCurveCase{"NullStyleDrawsSolid", 5, 1, false, false, platform::DashStyle::Solid},
                    GraphicsCurveCase{"MarkerCodeKeepsFloatWidth", 20, 1.75f, false, true, platform::DashStyle::Solid},
                    GraphicsCurveCase{"NegativeStyleStaysSolid", -1, 1, true, false, platform::DashStyle::Solid},
                    GraphicsCurveCase{"SolidWhileRecording", 0, 1, true, false, platform::DashStyle::Custom},
                    GraphicsCurveCase{"AboveFourWhileRecording", 7, 1, true, true, platform::DashStyle::Custom},
                    GraphicsCurveCase{"DotWhileRecording", 2, 1, true, false, platform::DashStyle::Dot}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Curve, GdiPolylineThroughAllPointsAndLabelAtTheEnd) {
    Drawing d;
    auto curve = Curve({{10, 10}, {50, 60}, {90, 20}});
    curve->m_bShowLabel = true;
    curve->m_strLabel = "fan";
    // The first pass alone has to deliver both the line and its label; a curve's label doesn't
    // wait for the text pass as a CTextSet does.
    curve->Paint(d.chart, false);
    const auto lines = d.target.Of(Op::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points, (std::vector<Point>{{10, 90}, {50, 40}, {90, 80}}));
    // Label: 10 pixels right of the last point, centred on its height (18 x 10 pixels).
    EXPECT_EQ(curve->m_rcLabel, (Rect{100, 75, 118, 85}));
    const auto texts = d.target.Of(Op::TextOut);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].text, u"fan");
    EXPECT_EQ(texts[0].points[0], (Point{100, 75}));
}

// One point makes no line in either drawing path, yet the label still needs its place: (30, 40) is
// pixel (30, 60), so the label starts at x = 30 + 10 = 40 and, being 10 high, at y = 60 - 5 = 55.
TEST(Curve, SinglePointDrawsNothingButAnchorsTheLabel) {
    for (bool gdiPlus : {false, true}) {
        Drawing d;
        d.chart.m_bGdiPlus = gdiPlus;
        auto curve = Curve({{30, 40}});
        curve->m_bShowLabel = true;
        curve->m_strLabel = "x";
        curve->Paint(d.chart, false);
        EXPECT_TRUE(d.target.Of(Op::Polyline).empty());
        EXPECT_TRUE(d.target.Of(Op::DrawLines).empty());
        EXPECT_EQ(curve->m_rcLabel.left, 40) << gdiPlus;
        EXPECT_EQ(curve->m_rcLabel.top, 55) << gdiPlus;
    }
}

// GDI+ is switched on, but a curve with markers must still come out as a GDI polyline. The marker
// style's width is the size of the box and not of its pen: 4 around pixel (20, 80) gives 18 to 22
// and 78 to 82, outlined by a pen of width 1.
TEST(Curve, MarkersForceGdiAndUseTheMarkerStyle) {
    Drawing d;
    d.chart.m_bGdiPlus = true;
    auto curve = Curve({{10, 10}, {20, 20}});
    curve->m_bMarkers = true;
    curve->m_markerStyle.m_nStyle = MARKER_RECTANGLE;
    curve->m_markerStyle.m_nWidth = 4;
    curve->m_markerStyle.m_crLine = 0x0000AA;
    curve->m_markerStyle.m_crFill = 0x00BB00;
    d.Paint(*curve);
    EXPECT_EQ(d.target.Of(Op::Polyline).size(), 1u);
    const auto boxes = d.target.Of(Op::Rectangle);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].box, (Rect{18, 78, 22, 82}));
    EXPECT_EQ(boxes[1].pen.color, 0x0000AAu);
    EXPECT_EQ(boxes[1].pen.width, 1u);
    EXPECT_EQ(boxes[1].brush.color, 0x00BB00u);
}

// ---- Markers -------------------------------------------------------------------------------------

struct MarkerCase {
    const char* name;
    int code, size;
    std::vector<DrawEvent> expected;  // op with box or line ends
};

// Box and Line fill in just the fields that the marker test compares for that operation; pen and
// brush are checked there against fixed values.
DrawEvent Box(Op op, Rect r) {
    DrawEvent e(op);
    e.box = r;
    return e;
}
DrawEvent Line(Point from, Point to) {
    DrawEvent e(Op::LineTo);
    e.points = {from, to};
    return e;
}

class Marker : public testing::TestWithParam<MarkerCase> {};

// Paints one marker and compares the full list of events in order, so a surplus shape in either
// pass fails as well as a missing one.
TEST_P(Marker, DrawsItsShapeInTheBox) {
    const MarkerCase& c = GetParam();
    Drawing d;
    CPointSet set;
    set.m_style.m_nStyle = c.code;
    set.m_style.m_nWidth = c.size;
    set.m_style.m_crLine = 0x0000FF;
    set.m_style.m_crFill = 0xFF0000;
    // The centre of the plot is chosen because the flip leaves it alone: 100 - 50 = 50, so the
    // expected boxes lie around (50, 50) in both directions.
    set.SetPoint(0, 50, 50);
    d.Paint(set);
    // Has to be an ASSERT, since the loop below indexes both lists by the expected count.
    ASSERT_EQ(d.target.events.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const DrawEvent& got = d.target.events[i];
        EXPECT_EQ(got.op, c.expected[i].op) << i;
        if (got.op == Op::LineTo) {
            EXPECT_EQ(got.points, c.expected[i].points) << i;
        }
        else EXPECT_EQ(got.box, c.expected[i].box) << i;
        // A marker code means a solid pen of width 1 in the line colour.
        EXPECT_EQ(got.pen.Kind(), platform::PS_SOLID);
        EXPECT_EQ(got.pen.width, 1u);
        EXPECT_EQ(got.pen.color, 0x0000FFu);
        if (got.op != Op::LineTo) {
            EXPECT_EQ(got.brush.color, 0xFF0000u);
        }
    }
}

// The box reaches half the size, rounded down, to each side: 8 gives 46 to 54, and 7 gives 47 to
// 53. A stroke of size 8 runs from 50 - 4 + 1 = 47 to 50 + 4 = 54, and since LineTo leaves out its
// last pixel it covers 47 to 53. At size 1 the half is 0, so the strokes start at 51 or 49 and run
// back to 50. The order of the star's four lines is part of what is checked.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Marker,
    testing::Values(
        MarkerCase{"DefaultCircle", 16, 8, {Box(Op::Ellipse, {46, 46, 54, 54})}},
        MarkerCase{"UnknownCodeIsTheCircle", 99, 4, {Box(Op::Ellipse, {48, 48, 52, 52})}},
        MarkerCase{"FullCircleOddSize", 17, 7, {Box(Op::Ellipse, {47, 47, 53, 53})}},
        MarkerCase{"Rectangle", 18, 8, {Box(Op::Rectangle, {46, 46, 54, 54})}},
        MarkerCase{"NormalCross", 19, 8, {Line({47, 50}, {54, 50}), Line({50, 47}, {50, 54})}},
        MarkerCase{"DiagCross", 20, 8, {Line({47, 47}, {54, 54}), Line({53, 47}, {46, 54})}},
        MarkerCase{"Star", 21, 8,
                   {Line({47, 47}, {54, 54}), Line({53, 47}, {46, 54}), Line({47, 50}, {54, 50}), Line({50, 47}, {50, 54})}},
        MarkerCase{"StarOfSizeOneIsThePoint", 21, 1,
                   {Line({51, 51}, {50, 50}), Line({49, 51}, {50, 50}), Line({51, 50}, {50, 50}), Line({50, 51}, {50, 50})}},
        MarkerCase{"SizeZeroRectangleIsEmpty", 18, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// On pixels: a star of size 8 covers x - 3 .. x + 3 in both directions and is symmetric.
TEST(Marker, StarOfSizeEightIsSymmetricOnPixels) {
    auto target = platform::RasterTarget::Create(21, 21);
    ASSERT_TRUE(target);
    platform::Graphics graphics(*target);
    CPlotChartCtrl chart;
    UnitMapping(chart);
    // With 20 units on 20 pixels the point (10, 10) falls on pixel (10, 10), the middle of the 21
    // x 21 picture, so the mirror of x is simply 20 - x.
    chart.m_rcPlot = Rect{0, 0, 20, 20};
    chart.m_dCurMaxX = chart.m_dCurMaxY = 20;
    chart.SetTarget(&graphics);
    CPointSet set;
    set.m_style.m_nStyle = MARKER_STAR;
    set.m_style.m_nWidth = 8;
    set.m_style.m_crLine = 0xFFFFFF;
    set.SetPoint(0, 10, 10);
    set.Paint(chart, false);
    chart.SetTarget(nullptr);
    const platform::ImageView view = target->Image();
    // The stride counts bytes, so the row is found through a char pointer before it is read as
    // 32-bit pixels. The mask drops the top byte, which isn't part of the colour.
    auto on = [&](int x, int y) {
        const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(view.pixels) + y * view.stride);
        return (row[x] & 0xFFFFFF) == 0xFFFFFF;
    };
    int count = 0;
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            if (!on(x, y)) continue;
            ++count;
            // The bounds are 10 - 3 and 10 + 3. The line after it mirrors each lit pixel left to
            // right, top to bottom and across the diagonal.
            EXPECT_TRUE(x >= 7 && x <= 13 && y >= 7 && y <= 13) << x << "," << y;
            EXPECT_TRUE(on(20 - x, y) && on(x, 20 - y) && on(y, x)) << x << "," << y;
        }
    }
    // The centre is shared by all four lines and would be counted four times, so three are taken
    // off: 28 - 3 = 25.
    EXPECT_EQ(count, 4 * 7 - 3);  // four lines of 7 pixels through one centre
}

// ---- Polygons ----------------------------------------------------------------------------------

TEST(Polygon, SelfIntersectingOutlineFillsCompletelyUnlessNotFilled) {
    // The unfilled round proves that the green centre comes from the fill and not from the
    // outline.
    for (bool fill : {true, false}) {
        auto target = platform::RasterTarget::Create(100, 100);
        ASSERT_TRUE(target);
        platform::Graphics graphics(*target);
        CPlotChartCtrl chart;
        UnitMapping(chart);
        chart.SetTarget(&graphics);
        // The points below are all set at index 99, past the end of the list, and the star depends
        // on such calls appending them in the order given.
        CClosedPolygon star;
        star.m_bFill = fill;
        star.m_style.m_crLine = 0x0000FF;
        star.m_style.m_crFill = 0x00FF00;
        // A five-pointed star drawn in one stroke: its centre has winding number 2.
        for (CPlotPoint p : {CPlotPoint{50, 95}, CPlotPoint{76, 15}, CPlotPoint{8, 65}, CPlotPoint{92, 65}, CPlotPoint{24, 15}})
            star.SetPoint(99, p.x, p.y);
        platform::DeviceContext* dc = chart.GetTargetDC();
        ASSERT_NE(dc, nullptr);
        star.Paint(chart, false);
        // The alternate rule would leave a centre of winding number 2 empty, so filling it takes
        // the other mode; this checks that the mode is put back after painting.
        EXPECT_EQ(dc->GetPolyFillMode(), platform::ALTERNATE);
        chart.SetTarget(nullptr);
        const platform::ImageView view = target->Image();
        // The stride is in bytes and the pixels are 32 bits wide, hence the division by 4. The
        // address is that of pixel (50, 50), which stays at 0 when nothing is filled.
        const uint32_t centre = view.pixels[50 * view.stride / 4 + 50] & 0xFFFFFF;
        EXPECT_EQ(centre, fill ? 0x00FF00u : 0u) << fill;
        // The first point (50, 95) lands on pixel (50, 5). Its line colour 0x0000FF is red in
        // GDI's order and reads 0xFF0000 in the picture.
        const uint32_t tip = view.pixels[5 * view.stride / 4 + 50] & 0xFFFFFF;
        EXPECT_EQ(tip, 0xFF0000u) << "outline at the top tip";
    }
}

// Without points there must be no Polygon call, but the label is still placed, 10 pixels to the
// right of its anchor as for a curve: 0 + 10 = 10.
TEST(Polygon, NoPointsDrawNothing) {
    Drawing d;
    CClosedPolygon empty;
    empty.m_bShowLabel = true;
    empty.m_strLabel = "a";
    d.Paint(empty);
    EXPECT_TRUE(d.target.Of(Op::Polygon).empty());
    EXPECT_EQ(empty.m_rcLabel.left, 10);  // anchored at (0, 0)
}

// ---- Texts -------------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    bool dataCoords;
    bool transparent;
    bool gdiPlus;
    int align;
    // Doubles, so that a case can hold fractions, NaN and values beyond the range of an int.
    double left, top;
    Point expected;
};

class TextSetDrawing : public testing::TestWithParam<TextCase> {};

// Paints the set once in each pass. The first must record nothing at all, the second a single text
// with the set's alignment, colours and font.
TEST_P(TextSetDrawing, OnlyInTheTextPassAtTheReferencePoint) {
    const TextCase& c = GetParam();
    Drawing d;
    d.chart.m_bGdiPlus = c.gdiPlus;
    CTextSet texts;
    texts.m_bDataCoords = c.dataCoords;
    texts.m_bTransparent = c.transparent;
    texts.m_nTextAlign = c.align;
    texts.m_style.m_crLine = 0x0000AA;
    texts.m_style.m_crFill = 0x00BB00;
    texts.SetText(0, "first", Rect{0, 0, 0, 0});
    // The position is written straight into the item after SetText, so the raw double reaches the
    // painting and its conversion to pixels is what gets tested.
    texts.m_items[0].m_dLeft = c.left;
    texts.m_items[0].m_dTop = c.top;
    texts.SetText(1, "", Rect{1, 1, 1, 1});
    texts.Paint(d.chart, false);
    EXPECT_TRUE(d.target.events.empty()) << "texts in the first pass";
    texts.Paint(d.chart, true);
    const auto drawn = d.target.Of(Op::TextOut);
    ASSERT_EQ(drawn.size(), 1u);  // the empty text is skipped
    EXPECT_EQ(drawn[0].text, u"first");
    EXPECT_EQ(drawn[0].points[0], c.expected);
    EXPECT_EQ(drawn[0].textAlign, static_cast<uint32_t>(c.align));
    EXPECT_EQ(drawn[0].textColor, 0x0000AAu);
    EXPECT_EQ(drawn[0].bkMode, c.transparent ? platform::TRANSPARENT : platform::OPAQUE);
    // The background colour has no effect on transparent text, so it is checked for opaque text
    // alone.
    if (!c.transparent) {
        EXPECT_EQ(drawn[0].bkColor, 0x00BB00u);
    }
    // In GDI a negative height asks for the height of the characters and not of the whole cell.
    EXPECT_EQ(drawn[0].font.lfHeight, -11);  // the text set's own font
}

// Pixel positions are cut towards zero: 12.9 gives 12 and -3.7 gives -3, where rounding down would
// give -4. Data coordinates go through the mapping, so (25, 25) lands on (25, 75). NaN becomes 0
// and 1e300 is held at INT32_MAX, as a plain cast of either to int is undefined in C++. With GDI+
// on, the text still arrives as a TextOut.
INSTANTIATE_TEST_SUITE_P(
    Placement, TextSetDrawing,
    testing::Values(TextCase{"PixelsTruncated", false, true, false, 0, 12.9, -3.7, {12, -3}},
                    TextCase{"DataCoordinatesMapped", true, true, false, 0, 25, 25, {25, 75}},
                    TextCase{"RightAlignedOpaque", false, false, false, 2, 40, 10, {40, 10}},
                    TextCase{"CentredThroughTheChart", false, false, true, 6, 40, 10, {40, 10}},
                    TextCase{"NotANumberIsZero", false, true, false, 0, std::nan(""), 1e300, {0, INT32_MAX}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks on real pixels what the recorder can't show: that the alignment moves the glyphs to the
// left of the reference point, x = 100.
TEST(TextSetDrawing, RightAlignedTextEndsAtTheReferencePoint) {
    auto target = platform::RasterTarget::Create(120, 40);
    ASSERT_TRUE(target);
    platform::Graphics graphics(*target);
    CPlotChartCtrl chart;
    UnitMapping(chart);
    chart.SetTarget(&graphics);
    CTextSet texts;
    texts.m_nTextAlign = 2;
    texts.m_style.m_crLine = 0xFFFFFF;
    texts.SetText(0, "WWW", Rect{100, 10, 100, 10});
    texts.Paint(chart, true);
    chart.SetTarget(nullptr);
    const platform::ImageView view = target->Image();
    // The start values lie outside the picture, so if no text is drawn, right stays at -1 and the
    // lower bound below fails. White text makes the lowest byte enough to look at; pixels at 0x80
    // or fainter, such as soft glyph edges, are ignored.
    int right = -1, left = 1000;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if ((view.pixels[y * view.stride / 4 + x] & 0xFF) > 0x80) right = std::max(right, x), left = std::min(left, x);
    // The last bright column must lie before x = 100; the gap down to 96 leaves room for the blank
    // space beside the final glyph. The bound on left shows that the text extends to the left and
    // isn't a stray dot.
    EXPECT_LE(right, 99);
    EXPECT_GE(right, 96);
    EXPECT_LT(left, 90);
}

// ---- The device context after Paint --------------------------------------------------------------

struct RestoreCase {
    const char* name;
    // A factory and not a finished element, because GoogleTest copies its parameters and a
    // unique_ptr can't be copied. Each test then paints a fresh element.
    std::function<std::unique_ptr<CBaseCurve>()> make;
    bool gdiPlus;
};

class PaintRestores : public testing::TestWithParam<RestoreCase> {};

// Puts known objects and settings into the device context, paints one element in both passes and
// demands the same state afterwards. An element that leaves its pen selected or its text colour
// set would alter whatever is drawn next.
TEST_P(PaintRestores, EveryObjectDeletedAndEverySettingBack) {
    Drawing d;
    d.chart.m_bGdiPlus = GetParam().gdiPlus;
    platform::DeviceContext* dc = d.chart.GetTargetDC();
    ASSERT_NE(dc, nullptr);
    // Settings other than the defaults, so that a reset to defaults would show.
    platform::GdiObject pen = dc->CreatePen(platform::PS_DOT, 1, 0x010203);
    platform::GdiObject brush = dc->CreateSolidBrush(0x040506);
    platform::GdiObject font = dc->CreateFontIndirect(platform::LogFont{});
    dc->SelectObject(pen);
    dc->SelectObject(brush);
    dc->SelectObject(font);
    dc->SetTextAlign(platform::TA_BASELINE);
    dc->SetBkMode(platform::TRANSPARENT);
    dc->SetBkColor(0x070809);
    dc->SetTextColor(0x0A0B0C);
    dc->SetPolyFillMode(platform::ALTERNATE);
    // Taken after the three objects were created and selected, so they belong to the expected
    // state: an object left over by the painting and one deleted too many would both show as a
    // difference.
    const auto selected = d.target.selected;
    const auto live = d.target.live;

    auto element = GetParam().make();
    d.Paint(*element);

    // Asked for again, so that the checks read the context the chart hands out after painting and
    // don't rely on the earlier pointer.
    dc = d.chart.GetTargetDC();
    ASSERT_NE(dc, nullptr);
    // An element that drew nothing would pass all the state checks without having touched the
    // context.
    EXPECT_FALSE(d.target.events.empty()) << "drew nothing";
    EXPECT_EQ(d.target.live, live);
    EXPECT_EQ(d.target.selected, selected);
    EXPECT_EQ(dc->GetTextAlign(), platform::TA_BASELINE);
    EXPECT_EQ(dc->GetBkMode(), platform::TRANSPARENT);
    EXPECT_EQ(dc->GetBkColor(), 0x070809u);
    EXPECT_EQ(dc->GetTextColor(), 0x0A0B0Cu);
    EXPECT_EQ(dc->GetPolyFillMode(), platform::ALTERNATE);
}

// Takes the element over and hands it back with a label, so that the text settings of label
// drawing are covered too. A curve passed in is converted to the base class on the way.
std::unique_ptr<CBaseCurve> Labelled(std::unique_ptr<CBaseCurve> e) {
    e->m_bShowLabel = true;
    e->m_strLabel = "label";
    return e;
}

// The cases are picked to use different objects and settings: a wide dashed pen, a GDI+ curve,
// marker pens and brushes, a polygon, and opaque and default texts.
INSTANTIATE_TEST_SUITE_P(
    Elements, PaintRestores,
    testing::Values(
        RestoreCase{"GdiCurveWithLabel", [] { return Labelled(Curve({{1, 1}, {5, 9}}, 1, 3)); }, false},
        RestoreCase{"GraphicsCurveWithLabel", [] { return Labelled(Curve({{1, 1}, {5, 9}})); }, true},
        RestoreCase{"CurveWithMarkers",
                    [] {
                        // GDI+ is on for this case, but markers push the curve back to GDI, so
                        // both the line's pen and the markers' pen and brush have to be cleaned
                        // up.
                        auto c = Curve({{1, 1}, {5, 9}});
                        c->m_bMarkers = true;
                        return std::unique_ptr<CBaseCurve>(std::move(c));
                    },
                    true},
        RestoreCase{"UnfilledPolygon",
                    [] {
                        auto p = std::make_unique<CClosedPolygon>();
                        // Index 9 is past the end for all three points, so they are appended and
                        // form a triangle.
                        for (CPlotPoint q : {CPlotPoint{1, 1}, CPlotPoint{9, 1}, CPlotPoint{5, 7}}) p->SetPoint(9, q.x, q.y);
                        return std::unique_ptr<CBaseCurve>(std::move(p));
                    },
                    false},
        RestoreCase{"CirclePoints",
                    [] {
                        auto s = std::make_unique<CPointSet>();
                        s->m_style.m_nStyle = MARKER_CIRCLE;
                        s->m_style.m_nWidth = 6;
                        s->SetPoint(0, 5, 5);
                        return std::unique_ptr<CBaseCurve>(std::move(s));
                    },
                    false},
        RestoreCase{"OpaqueTexts",
                    [] {
                        auto t = std::make_unique<CTextSet>();
                        // The context was left transparent with another alignment and background
                        // colour, so opaque text with alignment 6 has to change all three and then
                        // put them back.
                        t->m_bTransparent = false;
                        t->m_nTextAlign = 6;
                        t->SetText(0, "text", Rect{10, 10, 10, 10});
                        return std::unique_ptr<CBaseCurve>(std::move(t));
                    },
                    false},
        RestoreCase{"TextsThroughTheChart",
                    [] {
                        auto t = std::make_unique<CTextSet>();
                        t->SetText(0, "text", Rect{10, 10, 10, 10});
                        return std::unique_ptr<CBaseCurve>(std::move(t));
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
