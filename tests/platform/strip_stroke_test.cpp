// Stroking sub-paths strip by strip must set every pixel as one stroke of all of them does, inside
// a clip and at the picture's edges, whatever the pen.
#include "platform/strip_stroke.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/platform/draw_test_support.h"

namespace platform::testing {
namespace {

constexpr int kWidth = 300, kHeight = 120;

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
Surface Draw(const SubPaths& paths, const StrokePen& pen, const Rect* clip, bool strips) {
    Surface surface = ImageSurface(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    if (clip) {
        cairo_rectangle(cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        cairo_clip(cr);
    }
    cairo_set_source_rgb(cr, 0, 80 / 255.0, 170 / 255.0);
    UsePen(cr, pen);
    if (strips) {
        const Rect limits = clip ? *clip : Rect{0, 0, kWidth, kHeight};
        StrokeInStrips(cr, limits, paths, std::max(CapReach(pen), JoinReach(cr, pen)));
    } else {
        for (size_t i = 0; i < paths.Count(); ++i) AddPolyline(cr, paths.At(i));
        cairo_stroke(cr);
    }
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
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
    StrokePen pen;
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
        EXPECT_EQ(DifferingPixels(whole.get(), strips.get()), 0);
    }
}

}  // namespace
}  // namespace platform::testing
