// The pixel routines that stand in for Cairo on the raster picture give Cairo's pixels: grid-aligned
// polygons against Cairo's own non-antialiased fill, and width-1 lines against their rounding rule.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/line_geometry.h"
#include "platform/rectilinear_fill.h"
#include "tests/platform/draw_test_support.h"

namespace platform {
namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Cairo's fill of the polygon moved by a little less than half a pixel, as the raster target
// filled every polygon before: 1 where a pixel is set.
std::vector<int> CairoFill(const std::vector<Point>& polygon, bool winding) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    const double shift = 0.5 - 1.0 / 64;
    for (const Point& p : polygon) cairo_line_to(cr, p.x + shift, p.y + shift);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    std::vector<int> set(kWidth * kHeight);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            set[y * kWidth + x] = (reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF) != 0;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return set;
}

// How often each pixel is handed out: the boxes must not overlap.
std::vector<int> SweepFill(const std::vector<Point>& polygon, bool winding, bool& rectilinear) {
    std::vector<int> count(kWidth * kHeight);
    rectilinear = FillRectilinear(polygon, winding, Rect{0, 0, kWidth, kHeight}, [&](const Rect& box) {
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) ++count[y * kWidth + x];
    });
    return count;
}

// Bars on a common base line as the bar blocks make them: bottom-left, top-left, top-right,
// bottom-right, bar after bar; negative heights and widths turn a bar's winding round.
std::vector<Point> Bars(std::mt19937& random) {
    std::uniform_int_distribution<int> x(-20, kWidth + 20), w(-15, 40), h(-40, 60);
    std::vector<Point> points;
    const int base = 40;
    for (int i = 0; i < 12; ++i) {
        const int left = x(random), right = left + w(random), top = base - h(random);
        points.insert(points.end(), {Point{left, base}, Point{left, top}, Point{right, top}, Point{right, base}});
    }
    return points;
}

// A closed staircase of alternating horizontal and vertical edges that crosses itself and the
// picture's edges.
std::vector<Point> Staircase(std::mt19937& random) {
    std::uniform_int_distribution<int> x(-30, kWidth + 30), y(-30, kHeight + 30);
    std::vector<Point> points{Point{x(random), y(random)}};
    for (int i = 0; i < 10; ++i) {
        points.push_back(Point{x(random), points.back().y});
        points.push_back(Point{points.back().x, y(random)});
    }
    points.push_back(Point{points.front().x, points.back().y});
    return points;
}

TEST(RectilinearFill, SetsTheSamePixelsAsCairoOnceEach) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const std::vector<Point> polygon = round % 2 ? Bars(random) : Staircase(random);
        for (const bool winding : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "round " << round << (winding ? " winding" : " alternate"));
            bool rectilinear = false;
            const std::vector<int> count = SweepFill(polygon, winding, rectilinear);
            ASSERT_TRUE(rectilinear);
            const std::vector<int> expected = CairoFill(polygon, winding);
            for (int i = 0; i < kWidth * kHeight; ++i) {
                ASSERT_LE(count[i], 1) << "pixel " << i % kWidth << "," << i / kWidth << " handed out twice";
                ASSERT_EQ(count[i], expected[i]) << "pixel " << i % kWidth << "," << i / kWidth;
            }
        }
    }
}

TEST(RectilinearFill, RefusesASlantedEdgeWithoutHandingOutAnything) {
    const std::vector<Point> triangle{{0, 0}, {50, 0}, {50, 40}};
    bool rectilinear = true;
    const std::vector<int> count = SweepFill(triangle, true, rectilinear);
    EXPECT_FALSE(rectilinear);
    for (int c : count) ASSERT_EQ(c, 0);
}

// Pixel k of a line along its major axis is offset round(k * minor / major) across it, halves
// rounding toward the start; the last pixel is left out and the clip box keeps what lies in it.
std::vector<Point> ExpectedLine(Point a, Point b, const Rect& clip) {
    std::vector<Point> pixels;
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    const int64_t major = std::max(std::abs(dx), std::abs(dy)), minor = std::min(std::abs(dx), std::abs(dy));
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    // Only the steps whose major coordinate lies in the clip, so that far ends cost nothing.
    const int64_t start = xMajor ? a.x : a.y, sign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    for (int64_t m = xMajor ? clip.left : clip.top; m < (xMajor ? clip.right : clip.bottom); ++m) {
        const int64_t k = (m - start) * sign;
        if (k < 0 || k >= major) continue;
        const __int128 num = static_cast<__int128>(2) * k * minor + major - 1;
        const auto offset = static_cast<int64_t>(num / (static_cast<__int128>(2) * major));
        const int64_t x = a.x + (xMajor ? (dx < 0 ? -k : k) : (dx < 0 ? -offset : offset));
        const int64_t y = a.y + (xMajor ? (dy < 0 ? -offset : offset) : (dy < 0 ? -k : k));
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
            pixels.push_back(Point{static_cast<int>(x), static_cast<int>(y)});
    }
    return pixels;
}

TEST(TraceLine, SetsThePixelsOfTheRoundingRule) {
    const Rect clip{-5, -7, 300, 200};
    struct Case {
        Point a, b;
    };
    const Case cases[] = {
        {{0, 0}, {17, 5}},       {{17, 5}, {0, 0}},          {{3, 90}, {8, 2}},         {{10, 10}, {60, 60}},
        {{60, 10}, {10, 60}},    {{0, 0}, {7, 14}},          {{-100, 3}, {400, 190}},   {{5, 199}, {290, -3}},
        {{0, 0}, {3, 1}},        {{250, 150}, {251, 150}},   {{-2000000000, -1000000000}, {2000000000, 1000000000}},
        {{7, -2147483647}, {12, 2147483647}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y);
        std::vector<Point> traced;
        uint64_t phase = 0;
        TraceLine(c.a, c.b, clip, {}, phase, [&](const Rect& run, bool on) {
            ASSERT_TRUE(on);
            for (int y = run.top; y < run.bottom; ++y)
                for (int x = run.left; x < run.right; ++x) traced.push_back(Point{x, y});
        });
        std::vector<Point> expected = ExpectedLine(c.a, c.b, clip);
        auto order = [](const Point& p, const Point& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; };
        std::sort(traced.begin(), traced.end(), order);
        std::sort(expected.begin(), expected.end(), order);
        ASSERT_EQ(traced.size(), expected.size());
        for (size_t i = 0; i < traced.size(); ++i) ASSERT_TRUE(traced[i] == expected[i]) << "pixel " << i;
    }
}

// The raster picture sets solid lines along an axis or at 45 degrees without the general stepping:
// they must keep the rule's pixels, also where they leave the picture on any side.
TEST(RasterLines, AxisAndDiagonalLinesKeepTheRulesPixels) {
    using testing::Canvas;
    using testing::CanvasDc;
    const Rect picture{0, 0, 40, 30};
    struct Case {
        Point a, b;
    };
    const Case cases[] = {
        {{3, 3}, {20, 20}},   {{20, 20}, {3, 3}},   {{25, 2}, {5, 22}},     {{5, 22}, {25, 2}},
        {{-10, -5}, {30, 35}}, {{45, -3}, {10, 32}}, {{-6, 28}, {50, -28}}, {{39, 29}, {70, 60}},
        {{-3, 7}, {50, 7}},   {{50, 12}, {-3, 12}}, {{8, -4}, {8, 40}},     {{33, 40}, {33, -4}},
        {{2, 2}, {37, 11}},   {{-2147483647, -2147483647}, {2147483647, 2147483647}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y);
        Canvas canvas(picture.right, picture.bottom);
        {
            CanvasDc out(canvas);
            GdiObject pen = out.dc.CreatePen(PS_SOLID, 1, 0x0000FF);
            SelectGuard selected(out.dc, pen);
            out.dc.MoveToEx(c.a.x, c.a.y);
            out.dc.LineTo(c.b.x, c.b.y);
        }
        std::vector<int> expected(picture.right * picture.bottom);
        for (const Point& p : ExpectedLine(c.a, c.b, picture)) expected[p.y * picture.right + p.x] = 1;
        for (int y = 0; y < picture.bottom; ++y)
            for (int x = 0; x < picture.right; ++x)
                ASSERT_EQ(canvas.IsSet(x, y), expected[y * picture.right + x] == 1) << "pixel " << x << "," << y;
    }
}

}  // namespace
}  // namespace platform
