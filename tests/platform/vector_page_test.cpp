// The drawing layer on a vector surface: ellipses and cardinal curves are true curves, and dashes
// are the surface's own. Read back from an SVG surface, whose paths are plain text.
#include <gtest/gtest.h>

#include <cairo-svg.h>

#include <cmath>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cairo_target.h"
#include "platform/graphics.h"

namespace platform {
namespace {

struct PathCommand {
    char op;                  // M, L, C or Z
    std::vector<Vec2> points;  // one, one, three or none
};

struct SvgPath {
    std::string style;
    std::vector<PathCommand> commands;
    bool Has(const std::string& declaration) const { return style.find(declaration) != std::string::npos; }
    bool IsStroke() const { return Has("fill:none"); }
    int Count(char op) const {
        int n = 0;
        for (const PathCommand& c : commands) n += c.op == op;
        return n;
    }
};

std::vector<SvgPath> ReadPaths(const std::string& svg) {
    std::vector<SvgPath> paths;
    const std::regex element(R"re(<path style="([^"]*)" d="([^"]*)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        SvgPath path{(*it)[1], {}};
        std::istringstream d((*it)[2].str());
        std::string token;
        while (d >> token) {
            const char op = token[0];
            const int count = op == 'C' ? 3 : op == 'Z' ? 0 : 1;
            PathCommand command{op, {}};
            for (int i = 0; i < count; ++i) {
                Vec2 p;
                d >> p.x >> p.y;
                command.points.push_back(p);
            }
            path.commands.push_back(command);
        }
        paths.push_back(path);
    }
    return paths;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A picture of width × height pixels on an SVG page of the same size, or drawn onto the page
// through `toPage`.
class VectorPage {
public:
    VectorPage(int width, int height, const Matrix& toPage = Matrix{})
        : m_surface(cairo_svg_surface_create_for_stream(Append, &m_svg, width, height)) {
        m_target = CairoTarget::CreateVector(m_surface, width, height, toPage);
        EXPECT_NE(m_target, nullptr);
        m_graphics = std::make_unique<Graphics>(*m_target);
    }
    ~VectorPage() { cairo_surface_destroy(m_surface); }

    Graphics& Plus() { return *m_graphics; }
    DeviceContext& Dc() {
        if (!m_dc) m_dc = m_graphics->GetDC();
        return *m_dc;
    }
    void ReleaseDc() {
        if (m_dc) m_graphics->ReleaseDC(m_dc);
        m_dc = nullptr;
    }
    std::vector<SvgPath> Paths() { return ReadPaths(Svg()); }
    const std::string& Svg() {
        ReleaseDc();
        m_graphics.reset();
        m_target.reset();
        cairo_surface_finish(m_surface);
        return m_svg;
    }

private:
    std::string m_svg;
    cairo_surface_t* m_surface;
    std::unique_ptr<CairoTarget> m_target;
    std::unique_ptr<Graphics> m_graphics;
    DeviceContext* m_dc = nullptr;
};

Vec2 BezierAt(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
    const double u = 1 - t;
    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    return Vec2{w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

// How far, in pixels along the radius, a point lies off the ellipse.
double OffEllipse(Vec2 p, Vec2 centre, double rx, double ry) {
    const double dx = (p.x - centre.x) / rx, dy = (p.y - centre.y) / ry;
    return std::fabs(std::hypot(dx, dy) - 1) * std::min(rx, ry);
}

// Checks that `path` is one run of Bezier segments on the ellipse, ends and middles alike, closed
// unless dashed.
void ExpectOnEllipse(const SvgPath& path, Vec2 centre, double rx, double ry, bool closed = true) {
    EXPECT_EQ(path.Count('L'), 0);
    EXPECT_GE(path.Count('C'), 4);
    EXPECT_EQ(path.Count('Z'), closed ? 1 : 0);
    Vec2 current{};
    double worst = 0;
    for (const PathCommand& c : path.commands) {
        if (c.op == 'M') current = c.points[0];
        if (c.op != 'C') continue;
        for (double t : {0.25, 0.5, 0.75, 1.0})
            worst = std::max(worst, OffEllipse(BezierAt(current, c.points[0], c.points[1], c.points[2], t), centre, rx, ry));
        current = c.points[2];
    }
    // The surface keeps coordinates in 1/256 of a unit; the arcs themselves miss by far less.
    EXPECT_LT(worst, 0.02);
}

struct EllipseCase {
    const char* name;
    Rect box;
};

TEST(VectorPage, EllipsesAreTrueCurvesThroughTheCentresOfTheirBoxsOutermostPixels) {
    for (const EllipseCase& c : {EllipseCase{"marker", {10, 10, 20, 20}}, EllipseCase{"oddSides", {3, 5, 14, 12}},
                                 EllipseCase{"twoPixels", {40, 40, 42, 42}},
                                 EllipseCase{"largerThanThePicture", {-900, -700, 1100, 800}}}) {
        SCOPED_TRACE(c.name);
        VectorPage page(100, 80);
        {
            DeviceContext& dc = page.Dc();
            GdiObject brush = dc.CreateSolidBrush(RGB(255, 0, 0));
            SelectGuard selected(dc, brush);
            dc.Ellipse(c.box.left, c.box.top, c.box.right, c.box.bottom);
        }
        const std::vector<SvgPath> paths = page.Paths();
        ASSERT_EQ(paths.size(), 2u);
        const double rx = (c.box.right - c.box.left - 1) / 2.0, ry = (c.box.bottom - c.box.top - 1) / 2.0;
        // The one-pixel outline covers the box exactly; the fill sits as a polygon's fill does.
        const Vec2 centre{(c.box.left + c.box.right) / 2.0, (c.box.top + c.box.bottom) / 2.0};
        const double fillShift = 0.5 - 1.0 / 64;
        EXPECT_FALSE(paths[0].IsStroke());
        ExpectOnEllipse(paths[0], Vec2{centre.x - 0.5 + fillShift, centre.y - 0.5 + fillShift}, rx, ry);
        EXPECT_TRUE(paths[1].IsStroke());
        EXPECT_TRUE(paths[1].Has("stroke-width:1;"));
        ExpectOnEllipse(paths[1], centre, rx, ry);
    }
}

struct PenCase {
    const char* name;
    uint32_t style, width;
    const char* declarations[2];  // what the outline's stroke must say
};

TEST(VectorPage, EllipseOutlinesKeepThePensDashesAndEnds) {
    constexpr uint32_t kWideDash = PS_GEOMETRIC | PS_DASH | PS_ENDCAP_SQUARE;
    for (const PenCase& c : {PenCase{"cosmeticDot", PS_DOT, 1, {"stroke-dasharray:3,3;", "stroke-linecap:butt;"}},
                             PenCase{"wideDash", kWideDash, 3, {"stroke-dasharray:6,12;", "stroke-linecap:square;"}},
                             PenCase{"wideSolid", PS_GEOMETRIC | PS_SOLID, 4, {"stroke-width:4;", "stroke-linejoin:round;"}}}) {
        SCOPED_TRACE(c.name);
        VectorPage page(60, 60);
        {
            DeviceContext& dc = page.Dc();
            GdiObject pen = dc.ExtCreatePen(c.style, c.width, LogBrush{BS_SOLID, RGB(0, 0, 255)});
            SelectGuard selected(dc, pen);
            dc.SetBkMode(TRANSPARENT);
            dc.Ellipse(10, 10, 50, 40);
        }
        const std::vector<SvgPath> paths = page.Paths();
        // The stock white brush fills; the outline is one stroke, not a path per dash.
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_TRUE(paths[1].IsStroke());
        for (const char* declaration : c.declarations) EXPECT_TRUE(paths[1].Has(declaration)) << paths[1].style;
        ExpectOnEllipse(paths[1], Vec2{30, 25}, 19.5, 14.5, !paths[1].Has("stroke-dasharray"));
    }
}

TEST(VectorPage, CardinalCurvesAreBezierSegmentsThroughTheirPoints) {
    VectorPage page(100, 80);
    PenF pen;
    pen.color = 0xFF00A000;
    pen.width = 2;
    const std::vector<PointF> points = {{10, 50}, {30, 20}, {50, 60}, {80, 30}};
    ASSERT_EQ(page.Plus().SetTransform(Matrix{1, 0, 0, 1, 5, -3}), Status::Ok);
    ASSERT_EQ(page.Plus().DrawCurve(pen, points), Status::Ok);
    const std::vector<SvgPath> paths = page.Paths();
    ASSERT_EQ(paths.size(), 1u);
    const SvgPath& curve = paths[0];
    ASSERT_EQ(curve.commands.size(), points.size());
    EXPECT_EQ(curve.Count('C'), 3);
    // Through each point, moved by the world transform, at the pixel centre.
    std::vector<Vec2> device;
    for (const PointF& p : points) device.push_back(Vec2{p.X + 5 + 0.5, p.Y - 3 + 0.5});
    const std::vector<Vec2> controls = CardinalBezier(device, 0.5);
    for (size_t i = 0; i < curve.commands.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& command = curve.commands[i];
        for (size_t j = 0; j < command.points.size(); ++j) {
            const Vec2 expected = controls[i == 0 ? 0 : 3 * (i - 1) + 1 + j];
            EXPECT_NEAR(command.points[j].x, expected.x, 1.0 / 256);
            EXPECT_NEAR(command.points[j].y, expected.y, 1.0 / 256);
        }
    }
}

TEST(VectorPage, DashesRunOnAlongTheLineAndAcrossWhatIsCutAway) {
    VectorPage page(100, 100);
    PenF pen;
    pen.color = 0xFF0000FF;
    pen.width = 1;
    pen.dashStyle = DashStyle::Dash;
    pen.endCap = LineCap::Flat;
    // A zig-zag inside the picture, then out far to the right and back in.
    const std::vector<PointF> points = {{10, 10}, {40, 50}, {60, 10}, {90, 50}, {5000, 50}, {5000, 80}, {20, 80}};
    ASSERT_EQ(page.Plus().DrawLines(pen, points), Status::Ok);
    const std::vector<SvgPath> paths = page.Paths();
    ASSERT_EQ(paths.size(), 2u);
    for (const SvgPath& path : paths) {
        EXPECT_TRUE(path.Has("stroke-dasharray:3,1;")) << path.style;
        EXPECT_EQ(path.Count('M'), 1);
    }
    // The part that comes back starts where the pattern is after everything before it.
    // The picture's safe box ends 6 pen widths and 16 pixels beyond it; points sit at pixel centres.
    const double before = 50 + std::hypot(20, 40) + 50 + (5000 - 90) + 30 + (5000.5 - (100 + 6 + 16));
    const std::regex offset(R"(stroke-dashoffset:([0-9.]+);)");
    std::smatch m;
    EXPECT_FALSE(std::regex_search(paths[0].style, m, offset) && std::stod(m[1]) != 0);
    ASSERT_TRUE(std::regex_search(paths[1].style, m, offset)) << paths[1].style;
    EXPECT_NEAR(std::stod(m[1]), std::fmod(before, 4.0), 1e-3);
}

TEST(VectorPage, FiguresBeyondReachAreCutToThePictureAndLaterOnesStillDraw) {
    VectorPage page(100, 80);
    DeviceContext& dc = page.Dc();
    dc.Ellipse(-2000000000, 40, 2000000000, 60);
    dc.Ellipse(10, 10, 20, 20);
    const std::vector<SvgPath> paths = page.Paths();
    ASSERT_EQ(paths.size(), 4u);
    // A polygon's fill and outline, both cut to the picture.
    for (const SvgPath& path : {paths[0], paths[1]}) {
        EXPECT_GT(path.Count('L'), 0);
        for (const PathCommand& c : path.commands)
            for (const Vec2& p : c.points) {
                EXPECT_LT(std::fabs(p.x), 1000);
                EXPECT_LT(std::fabs(p.y), 1000);
            }
    }
    ExpectOnEllipse(paths[3], Vec2{15, 15}, 4.5, 4.5);
}

// A custom pattern whose first dash is longer than the line (what stands for a solid pen in a
// metafile) is a plain solid stroke on the page.
TEST(VectorPage, ALineWithinItsFirstDashIsSolid) {
    VectorPage page(100, 60);
    PenF pen;
    pen.color = 0xFF0000FF;
    pen.width = 2;
    pen.startCap = pen.endCap = LineCap::Round;
    pen.dashStyle = DashStyle::Custom;
    pen.dashPattern = {100000, 0.00001f};
    ASSERT_EQ(page.Plus().DrawLines(pen, std::vector<PointF>{{10, 40}, {50, 20}, {90, 40}}), Status::Ok);
    const std::vector<SvgPath> paths = page.Paths();
    // The line, then its two round ends.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_TRUE(paths[0].IsStroke());
    EXPECT_FALSE(paths[0].Has("stroke-dasharray")) << paths[0].style;
    EXPECT_EQ(paths[0].Count('M'), 1);
}

struct ScaleCase {
    const char* name;
    Matrix toPage;
    bool ownUnits;  // the stroke comes in the page's units, without a transform of its own
};

// Where the picture is scaled alike along both axes onto the page, strokes are given in the
// page's units, so that a page writer need not wrap each in a transform; the line's width, dashes
// and place on the page stay the same.
TEST(VectorPage, StrokesScaledAlikeBothWaysComeInThePagesUnits) {
    for (const ScaleCase& c : {ScaleCase{"threeQuarters", Matrix{0.75, 0, 0, 0.75, 0, 0}, true},
                               ScaleCase{"mirrored", Matrix{0.75, 0, 0, -0.75, 0, 60}, true},
                               ScaleCase{"unequal", Matrix{0.75, 0, 0, 0.5, 0, 0}, false}}) {
        SCOPED_TRACE(c.name);
        VectorPage page(100, 80, c.toPage);
        PenF pen;
        pen.color = 0xFF0000FF;
        pen.width = 2;
        pen.endCap = LineCap::Flat;
        pen.dashStyle = DashStyle::Dash;
        ASSERT_EQ(page.Plus().DrawLines(pen, std::vector<PointF>{{10, 20}, {90, 20}}), Status::Ok);
        const std::string svg = page.Svg();
        const std::vector<SvgPath> paths = ReadPaths(svg);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(svg.find("transform=") == std::string::npos, c.ownUnits);
        if (!c.ownUnits) continue;
        EXPECT_TRUE(paths[0].Has("stroke-width:1.5;")) << paths[0].style;
        EXPECT_TRUE(paths[0].Has("stroke-dasharray:4.5,1.5;")) << paths[0].style;
        const PathCommand& start = paths[0].commands.front();
        EXPECT_NEAR(start.points[0].x, 10.5 * 0.75, 1.0 / 256);
        EXPECT_NEAR(start.points[0].y, c.toPage.m22 * 20.5 + c.toPage.dy, 1.0 / 256);
    }
}

}  // namespace
}  // namespace platform
