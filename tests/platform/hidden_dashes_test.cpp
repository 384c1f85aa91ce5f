// Leaving out the dashes that HiddenDashes finds hidden must leave every pixel of a stroke drawn
// without antialiasing as Cairo draws it with all of its dashes.
#include "platform/hidden_dashes.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "tests/platform/draw_test_support.h"

namespace platform::testing {
namespace {

constexpr int kWidth = 240, kHeight = 160;

// One stroke of the dashes for which `keep` holds, over the boxes of `filled`, as an 8-bit mask.
Surface Stroke(const std::vector<std::vector<Vec2>>& dashes, const StrokePen& pen, const std::function<bool(size_t)>& keep,
               const std::vector<Rect>& filled = {}) {
    Surface surface = ImageSurface(CAIRO_FORMAT_A8, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface.get());
    UsePen(cr, pen);
    for (const Rect& r : filled) cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
    for (size_t i = 0; i < dashes.size(); ++i)
        if (keep(i)) AddPolyline(cr, dashes[i]);
    cairo_stroke(cr);
    cairo_destroy(cr);
    return surface;
}

// Pixel-centre points as the raster target hands them over.
std::vector<Vec2> Centres(const std::vector<Point>& points) {
    std::vector<Vec2> out;
    for (const Point& p : points) out.push_back(Vec2{p.x + 0.5, p.y + 0.5});
    return out;
}

// A zig-zag over a band of columns, many samples in each, every sample at a new height.
std::vector<Vec2> DenseZigZag(int left, int right, int top, int bottom, int perColumn) {
    std::mt19937 random(7);
    std::vector<Point> points;
    for (int x = left; x < right; ++x)
        for (int k = 0; k < perColumn; ++k) {
            const int reach = static_cast<int>(random() % static_cast<unsigned>((bottom - top) / 3 + 1));
            points.push_back(Point{x, k % 2 == 0 ? top + reach : bottom - reach});
        }
    return Centres(points);
}

// The same across rows: samples going back and forth along each row.
std::vector<Vec2> DenseRows(int top, int bottom, int left, int right, int perRow) {
    std::vector<Vec2> points = DenseZigZag(top, bottom, left, right, perRow);
    for (Vec2& p : points) std::swap(p.x, p.y);
    return points;
}

// Points anywhere in and a little beyond the picture, in a tangle of long slanted segments.
std::vector<Vec2> Tangle(int count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(-20, kWidth + 20), y(-20, kHeight + 20);
    std::vector<Vec2> points;
    for (int i = 0; i < count; ++i) points.push_back(Vec2{x(random), y(random)});
    return points;
}

// Sloped runs of samples that stay in a narrow band: dashes crossing each other at small angles.
std::vector<Vec2> SlantedBand(int count) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(-6, 6);
    std::vector<Vec2> points;
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / count;
        points.push_back(Vec2{10 + 220 * t + jitter(random) * 0.3, 140 - 120 * t + jitter(random)});
    }
    return points;
}

struct HiddenCase {
    const char* name;
    std::vector<Vec2> path;
    std::vector<double> pattern;
    StrokePen pen;
    double hiddenAtLeast;  // share of the dashes left out
    bool hidesNone = false;
};

TEST(HiddenDashes, LeavingThemOutChangesNoPixel) {
    const HiddenCase cases[] = {
        {"dense columns, round", DenseZigZag(20, 220, 30, 130, 40), {4, 8}, {2, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND}, 0.5},
        {"dense columns, wide", DenseZigZag(20, 220, 30, 130, 40), {6, 12}, {3, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND}, 0.5},
        {"dense columns, square caps", DenseZigZag(20, 220, 30, 130, 30), {9, 9}, {3, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_BEVEL}, 0.3},
        {"dense columns, square caps and round joins", DenseZigZag(20, 220, 30, 130, 40), {4, 8}, {2, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_ROUND}, 0.5},
        {"dense columns, wide square caps", DenseZigZag(20, 220, 30, 130, 30), {6, 12}, {3, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_ROUND}, 0.5},
        {"dense rows, square caps", DenseRows(20, 140, 20, 220, 40), {4, 8}, {2, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_ROUND}, 0.5},
        {"dense columns, flat and mitred", DenseZigZag(20, 220, 30, 130, 30), {9, 3}, {3, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER}, 0.3},
        {"dense columns, odd width", DenseZigZag(20, 220, 30, 130, 30), {11, 5.5, 2, 5.5}, {5.5, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND}, 0.3},
        {"slanted band", SlantedBand(20000), {4, 8}, {2, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND}, 0.1},
        {"slanted band, mitred", SlantedBand(20000), {9, 3}, {3, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER}, 0},
        {"tangle across the edges", Tangle(3000), {6, 12}, {3, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND}, 0.01},
        // A pen too thin to cover a pixel square on its own hides nothing.
        {"thin pen", DenseZigZag(20, 220, 30, 130, 20), {3, 3}, {0.9, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND}, 0, true},
    };
    const BoxD box{-40, -40, kWidth + 40, kHeight + 40};
    for (const HiddenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Vec2>> dashes;
        ForEachDash(c.path, c.pattern, box, [&](std::span<const Vec2> d) { dashes.emplace_back(d.begin(), d.end()); });
        ASSERT_GT(dashes.size(), 1000u);
        const Surface scratch = ImageSurface(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(scratch.get());
        HiddenDashes hidden(Rect{0, 0, kWidth, kHeight}, c.pen.width / 2, CapReach(c.pen), JoinReach(cr, c.pen),
                            c.pen.cap == CAIRO_LINE_CAP_SQUARE ? c.pen.width / 2 : 0);
        cairo_destroy(cr);
        for (const auto& d : dashes) hidden.Cover(d);
        std::vector<bool> kept;
        size_t hiddenCount = 0;
        for (const auto& d : dashes) {
            kept.push_back(!hidden.Hidden(d));
            hiddenCount += !kept.back();
        }
        std::vector<Rect> covered;
        hidden.ForEachCoveredRun([&](const Rect& run) { covered.push_back(run); });
        const Surface all = Stroke(dashes, c.pen, [](size_t) { return true; });
        const Surface visible = Stroke(dashes, c.pen, [&](size_t i) { return kept[i]; }, covered);
        EXPECT_EQ(DifferingPixels(all.get(), visible.get()), 0);
        EXPECT_GE(static_cast<double>(hiddenCount), c.hiddenAtLeast * dashes.size()) << hiddenCount << " of " << dashes.size();
        if (c.hidesNone) {
            EXPECT_EQ(hiddenCount, 0u);
        }
    }
}

// A dash is hidden only where covered pixels lie all round its outline, copies of it alike, and
// never by what lies beyond the tracked pixels.
TEST(HiddenDashes, KeepsWhatReachesPastTheCoveredPixels) {
    // Pens 4 wide; columns 16 to 24 covered from row 6 to 64, column 20 from row 11 to 59.
    const std::vector<Vec2> dash = {{20.5, 10.5}, {20.5, 60.5}}, inner = {{20.5, 20.5}, {20.5, 50.5}};
    const std::vector<Vec2> left = {{17.5, 5.5}, {17.5, 65.5}}, right = {{23.5, 5.5}, {23.5, 65.5}};
    const std::vector<Vec2> wide = {{18.5, 5.5}, {18.5, 65.5}}, wider = {{22.5, 5.5}, {22.5, 65.5}};
    const std::vector<Vec2>* order[] = {&dash, &left, &right, &wide, &wider, &inner, &dash};
    // The first five reach past the covered pixels, at their ends or beside them; the inner dash
    // lies on covered pixels; the caps of both copies of the first reach rows of column 20 that no
    // straight part of a dash covers.
    HiddenDashes whole(Rect{0, 0, 100, 100}, 2, 2, 2, 0);
    for (const auto* d : order) whole.Cover(*d);
    const bool expected[] = {false, false, false, false, false, true, false};
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(whole.Hidden(*order[i]), expected[i]) << i;

    // The same, with the tracked pixels ending just before the inner dash's outline does.
    HiddenDashes cut(Rect{0, 0, 22, 100}, 2, 2, 2, 0);
    for (const auto* d : order) cut.Cover(*d);
    for (const auto* d : order) EXPECT_FALSE(cut.Hidden(*d));
}

// A square cap keeps the whole width past a dash's end, so what it covers there hides another
// dash as the rest of the dash does; a flat or round end does not.
TEST(HiddenDashes, ASquareCapCoversAsTheDashDoes) {
    // Pens 4 wide: columns 16 to 24 covered down to a cap's reach past rows 10 and 60.
    const std::vector<Vec2> middle = {{20.5, 10.5}, {20.5, 60.5}}, left = {{17.5, 10.5}, {17.5, 60.5}},
                            right = {{23.5, 10.5}, {23.5, 60.5}}, shorter = {{20.5, 12.5}, {20.5, 58.5}};
    for (const double capLength : {0.0, 2.0}) {
        SCOPED_TRACE(capLength);
        HiddenDashes hidden(Rect{0, 0, 100, 100}, 2, 2 * std::sqrt(2.0), 2, capLength);
        for (const auto* d : {&middle, &left, &right, &shorter}) hidden.Cover(*d);
        for (const auto* d : {&middle, &left, &right}) EXPECT_FALSE(hidden.Hidden(*d));
        EXPECT_EQ(hidden.Hidden(shorter), capLength > 0);
    }
}

}  // namespace
}  // namespace platform::testing
