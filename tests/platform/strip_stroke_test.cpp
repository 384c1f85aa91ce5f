// Stroking sub-paths strip by strip must set every pixel as one stroke of all of them does, inside
// a clip and at the picture's edges, whatever the pen.
#include "platform/strip_stroke.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace platform {
namespace {

constexpr int kWidth = 300, kHeight = 120;

struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

struct Pen {
    double width;
    cairo_line_cap_t cap;
    cairo_line_join_t join;
};

// Dashes of zig-zags that cross every strip many times, some running off the picture.
SubPaths Dashes(std::span<const double> pattern, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> low(-15, 40), high(80, kHeight + 15);
    std::vector<Vec2> points;
    for (double x = -10; x < kWidth + 10; x += 0.37) points.push_back(Vec2{x, points.size() % 2 ? low(random) : high(random)});
    SubPaths paths;
    ForEachDash(points, pattern, BoxD{-60, -60, kWidth + 60, kHeight + 60}, [&](std::span<const Vec2> d) { paths.Add(d); });
    return paths;
}

// The paths drawn in blue on grey, through `clip` when it is given, in strips or as one stroke.
Surface Draw(const SubPaths& paths, const Pen& pen, const Rect* clip, bool strips) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    if (clip) {
        cairo_rectangle(cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        cairo_clip(cr);
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 0, 80 / 255.0, 170 / 255.0);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_cap(cr, pen.cap);
    cairo_set_line_join(cr, pen.join);
    if (strips) {
        const Rect limits = clip ? *clip : Rect{0, 0, kWidth, kHeight};
        const double half = pen.width / 2;
        const double reach = std::max(pen.cap == CAIRO_LINE_CAP_SQUARE ? half * 1.4142136 : half,
                                      pen.join == CAIRO_LINE_JOIN_MITER ? half * cairo_get_miter_limit(cr) : half);
        StrokeInStrips(cr, limits, paths, reach);
    } else {
        for (size_t i = 0; i < paths.Count(); ++i) {
            const std::span<const Vec2> p = paths.At(i);
            cairo_move_to(cr, p[0].x, p[0].y);
            for (size_t k = 1; k < p.size(); ++k) cairo_line_to(cr, p[k].x, p[k].y);
        }
        cairo_stroke(cr);
    }
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

int Differences(cairo_surface_t* a, cairo_surface_t* b) {
    const auto* pa = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a));
    const auto* pb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b));
    const int stride = cairo_image_surface_get_stride(a) / 4;
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) n += (pa[y * stride + x] & 0xFFFFFF) != (pb[y * stride + x] & 0xFFFFFF);
    return n;
}

int Painted(cairo_surface_t* s) {
    const auto* p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    const int stride = cairo_image_surface_get_stride(s) / 4;
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) n += (p[y * stride + x] & 0xFFFFFF) == 0x0050AA;
    return n;
}

struct StripCase {
    const char* name;
    std::vector<double> pattern;
    Pen pen;
    bool clipped;
};

TEST(StrokeInStrips, SetsThePixelsOfOneWholeStroke) {
    const StripCase cases[] = {
        {"round", {4, 8}, {2, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND}, false},
        {"round, clipped", {4, 8}, {3, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND}, true},
        {"square caps, bevel", {9, 9}, {3, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_BEVEL}, false},
        {"flat, mitred, clipped", {9, 3}, {3, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER}, true},
        {"odd width, long dashes", {40, 5.5, 2, 5.5}, {5.5, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND}, false},
        {"wide pen", {30, 30}, {21, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_MITER}, true},
    };
    // A clip that cuts strips in their middles and ends inside the picture on every side.
    const Rect clip{37, 11, 251, 103};
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SubPaths paths = Dashes(c.pattern, 3);
        ASSERT_GT(paths.Count(), 500u);
        const Surface whole = Draw(paths, c.pen, c.clipped ? &clip : nullptr, false);
        const Surface strips = Draw(paths, c.pen, c.clipped ? &clip : nullptr, true);
        EXPECT_GT(Painted(whole.get()), kWidth * kHeight / 10);
        EXPECT_EQ(Differences(whole.get(), strips.get()), 0);
    }
}

}  // namespace
}  // namespace platform
