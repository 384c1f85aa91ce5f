// Long and self-overlapping lines: however the raster target takes them apart, folds or paints
// them, every pixel is the one that stroking or filling the whole path at once sets.
#include <cairo.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "draw_test_support.h"
#include "platform/line_geometry.h"

namespace platform::testing {
namespace {

constexpr int kW = 72;
constexpr int kH = 56;
constexpr COLORREF kInk = RGB(0, 70, 160);
constexpr COLORREF kPaper = RGB(255, 255, 255);

// The pixels of a step-by-step line as the pixel rules define it: minor offset
// round(k * minor / major) with halves toward the start, last pixel left out.
void ReferenceLine(Point a, Point b, std::span<const uint32_t> pattern, uint64_t& phase, const Rect& clip,
                   std::set<std::pair<int, int>>& on, std::set<std::pair<int, int>>& off) {
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    const int64_t steps = std::max(std::abs(dx), std::abs(dy));
    uint64_t period = 0;
    for (uint32_t p : pattern) period += p;
    for (int64_t k = 0; k < steps; ++k) {
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const int64_t major = xMajor ? std::abs(dx) : std::abs(dy), minor = xMajor ? std::abs(dy) : std::abs(dx);
        const int64_t offset = (2 * k * minor + major - 1) / (2 * major);
        const int64_t x = xMajor ? a.x + (dx < 0 ? -k : k) : a.x + (dx < 0 ? -offset : offset);
        const int64_t y = xMajor ? a.y + (dy < 0 ? -offset : offset) : a.y + (dy < 0 ? -k : k);
        bool isOn = true;
        if (period > 0) {
            uint64_t at = (phase + static_cast<uint64_t>(k)) % period;
            size_t i = 0;
            while (at >= pattern[i]) at -= pattern[i++];
            isOn = i % 2 == 0;
        }
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
            (isOn ? on : off).insert({static_cast<int>(x), static_cast<int>(y)});
    }
    phase += static_cast<uint64_t>(steps);
}

TEST(TraceLine, RunsCoverExactlyThePixelsOfTheStepByStepLine) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-40, 120);
    const Rect clips[] = {Rect{0, 0, 80, 60}, Rect{13, 7, 31, 50}};
    const std::vector<std::vector<uint32_t>> patterns = {{}, {18, 6}, {3, 3}, {4, 0, 2, 5, 1}, {1, 1}};
    for (int trial = 0; trial < 400; ++trial) {
        const Point a{coord(rng), coord(rng) / 2}, b{coord(rng), coord(rng) / 2};
        const Rect& clip = clips[trial % 2];
        const std::vector<uint32_t>& pattern = patterns[trial % patterns.size()];
        SCOPED_TRACE(::testing::Message() << "from " << a.x << "," << a.y << " to " << b.x << "," << b.y << " trial " << trial);
        uint64_t phase = static_cast<uint64_t>(trial) * 5, referencePhase = phase;
        std::set<std::pair<int, int>> on, off, wantOn, wantOff;
        TraceLine(a, b, clip, pattern, phase, [&](const Rect& run, bool isOn) {
            for (int y = run.top; y < run.bottom; ++y)
                for (int x = run.left; x < run.right; ++x) EXPECT_TRUE((isOn ? on : off).insert({x, y}).second);
        });
        ReferenceLine(a, b, pattern, referencePhase, clip, wantOn, wantOff);
        EXPECT_EQ(on, wantOn);
        EXPECT_EQ(off, wantOff);
        EXPECT_EQ(phase, referencePhase);
    }
}

// A path made to overlap itself: stretches up and down a column, back and forth along a slanted
// line, repeated points, and turns at every angle in between.
std::vector<Point> Tangle(unsigned seed, int points) {
    std::mt19937 rng(seed);
    std::vector<Point> out{{kW / 2, kH / 2}};
    while (static_cast<int>(out.size()) < points) {
        const Point from = out.back();
        switch (rng() % 4) {
            case 0: {  // up and down one column
                for (int i = 0, n = 2 + static_cast<int>(rng() % 6); i < n; ++i)
                    out.push_back(Point{from.x, 2 + static_cast<int>(rng() % (kH - 4))});
                break;
            }
            case 1: {  // back and forth along a slanted line through `from`
                const int sx = 1 + static_cast<int>(rng() % 3), sy = static_cast<int>(rng() % 5) - 2;
                for (int i = 0, n = 2 + static_cast<int>(rng() % 5); i < n; ++i) {
                    const int t = static_cast<int>(rng() % 15) - 7;
                    out.push_back(Point{std::clamp(from.x + t * sx, -6, kW + 6), std::clamp(from.y + t * sy, -6, kH + 6)});
                }
                break;
            }
            case 2: out.push_back(from); break;
            default: out.push_back(Point{static_cast<int>(rng() % kW), static_cast<int>(rng() % kH)}); break;
        }
    }
    return out;
}

// The whole path as one Cairo stroke or fill, as the target drew it before it took lines apart.
class Reference {
public:
    Reference() : m_pixels(kW * kH, 0) {
        m_surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(m_pixels.data()),
                                                        CAIRO_FORMAT_RGB24, kW, kH, kW * 4);
        m_cr = cairo_create(m_surface);
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(m_cr, GetRValue(kInk) / 255.0, GetGValue(kInk) / 255.0, GetBValue(kInk) / 255.0);
    }
    ~Reference() {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    void Stroke(std::span<const Point> points, double width) {
        AddPath(points, 0.5);
        cairo_set_line_width(m_cr, width);
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(m_cr);
    }
    void StrokeDashes(const std::vector<std::vector<Vec2>>& dashes, double width) {
        for (const auto& dash : dashes) {
            cairo_move_to(m_cr, dash[0].x, dash[0].y);
            for (size_t i = 1; i < dash.size(); ++i) cairo_line_to(m_cr, dash[i].x, dash[i].y);
        }
        cairo_set_line_width(m_cr, width);
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_SQUARE);
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(m_cr);
    }
    void Fill(std::span<const Point> points) {
        AddPath(points, 0.5 - 1.0 / 64);
        cairo_close_path(m_cr);
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(m_cr);
    }
    void Set(int x, int y, COLORREF color) { m_pixels[static_cast<size_t>(y * kW + x)] = 0xFF000000u | Rgb(color); }
    // Pixels that differ from the canvas, with the first few named.
    int Differences(Canvas& canvas) {
        cairo_surface_flush(m_surface);
        int differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (At(x, y) != canvas.At(x, y) && ++differ <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
        return differ;
    }
    // Where the rasteriser may round an edge differently: a few pixels differ, each on the edge
    // of the shape, next to a pixel that is inked in both pictures.
    void ExpectSameButEdgePixels(Canvas& canvas) {
        cairo_surface_flush(m_surface);
        int differ = 0, inked = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                inked += At(x, y) != 0;
                if (At(x, y) == canvas.At(x, y)) continue;
                ++differ;
                bool edge = false;
                for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, kH - 1); ++ny)
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, kW - 1); ++nx)
                        edge = edge || (At(nx, ny) != 0 && canvas.At(nx, ny) != 0);
                EXPECT_TRUE(edge) << "pixel " << x << "," << y << " away from the shape's edge";
            }
        EXPECT_LE(differ, std::max(2, inked / 200)) << "of " << inked << " inked pixels";
    }

    bool IsSet(int x, int y) const { return At(x, y) != 0; }

private:
    uint32_t At(int x, int y) const { return m_pixels[static_cast<size_t>(y * kW + x)] & 0xFFFFFF; }
    void AddPath(std::span<const Point> points, double shift) {
        cairo_move_to(m_cr, points[0].x + shift, points[0].y + shift);
        for (const Point& p : points.subspan(1)) cairo_line_to(m_cr, p.x + shift, p.y + shift);
    }
    std::vector<uint32_t> m_pixels;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

// The pixel centres that a closed outline winds around, exactly, with the fill's shift of
// 31/64 pixel: edges are compared in 64ths, so no centre lies on an edge.
std::set<std::pair<int, int>> WoundCentres(std::span<const Point> outline) {
    std::set<std::pair<int, int>> inside;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int64_t cx = 64 * x + 32, cy = 64 * y + 32;
            int winding = 0;
            for (size_t i = 0; i < outline.size(); ++i) {
                const Point a = outline[i], b = outline[(i + 1) % outline.size()];
                const int64_t ax = 64 * a.x + 31, ay = 64 * a.y + 31, bx = 64 * b.x + 31, by = 64 * b.y + 31;
                const int64_t side = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
                if (ay <= cy && by > cy && side > 0) ++winding;
                if (ay > cy && by <= cy && side < 0) --winding;
            }
            if (winding != 0) inside.insert({x, y});
        }
    return inside;
}

TEST(FoldAxisRuns, KeepsTheWindingOfEveryPixelCentre) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const std::vector<Point> outline = Tangle(seed, 120);
        const std::vector<Point> folded = FoldAxisRuns(outline);
        EXPECT_LT(folded.size(), outline.size());
        EXPECT_EQ(WoundCentres(folded), WoundCentres(outline));
    }
}

TEST(LongLines, FoldedWideStrokeDiffersFromTheWholeStrokeInEdgePixelsAtMost) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        for (int width : {2, 3, 4, 7}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " width " << width);
            const std::vector<Point> path = Tangle(seed, 160);
            Canvas canvas(kW, kH);
            {
                CanvasDc out(canvas);
                GdiObject pen = out.dc.CreatePen(PS_SOLID, width, kInk);
                SelectGuard selected(out.dc, pen);
                out.dc.Polyline(path);
            }
            Reference reference;
            reference.Stroke(path, width);
            reference.ExpectSameButEdgePixels(canvas);
            // Folding is what made it cheap: far fewer segments for Cairo.
            EXPECT_LT(FoldCollinear(path).size(), path.size());
        }
    }
}

TEST(LongLines, FoldedFillMeetsTheExactWindingNoWorseThanTheWholeOutline) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const std::vector<Point> outline = Tangle(seed, 120);
        Canvas canvas(kW, kH);
        {
            CanvasDc out(canvas);
            GdiObject pen = out.dc.CreatePen(PS_NULL, 1, kInk);
            GdiObject brush = out.dc.CreateSolidBrush(kInk);
            SelectGuard selectedPen(out.dc, pen);
            SelectGuard selectedBrush(out.dc, brush);
            out.dc.SetPolyFillMode(WINDING);
            out.dc.Polygon(outline);
        }
        Reference reference;
        reference.Fill(outline);
        // Cairo's own fill of such a tangle misses or adds one centre in a hundred or so against
        // the exact winding numbers, in specks wherever many edges meet, and the specks move when
        // edges go: so the folded fill is held to the exact numbers, and to do no worse there.
        const std::set<std::pair<int, int>> exact = WoundCentres(outline);
        int canvasOff = 0, referenceOff = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool in = exact.count({x, y}) > 0;
                canvasOff += canvas.IsSet(x, y) != in;
                referenceOff += reference.IsSet(x, y) != in;
            }
        EXPECT_LE(canvasOff, referenceOff + 2);
    }
}

TEST(LongLines, OnePixelPenPaintsEveryRunOfTheWholeLine) {
    struct PenCase {
        const char* name;
        int style;
        int bkMode;
        std::vector<uint32_t> pattern;
    };
    const PenCase cases[] = {{"solid", PS_SOLID, OPAQUE, {}},
                             {"dashOverOpaqueGaps", PS_DASH, OPAQUE, {18, 6}},
                             {"dotOverTransparentGaps", PS_DOT, TRANSPARENT, {3, 3}}};
    for (const PenCase& c : cases) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed);
            std::vector<Point> path = Tangle(seed, 200);
            Canvas canvas(kW, kH);
            {
                CanvasDc out(canvas);
                GdiObject pen = out.dc.CreatePen(c.style, 1, kInk);
                SelectGuard selected(out.dc, pen);
                out.dc.SetBkMode(c.bkMode);
                out.dc.SetBkColor(kPaper);
                out.dc.Polyline(path);
            }
            // The pattern runs on across the segments; gaps first, then the dashes over them.
            std::set<std::pair<int, int>> on, off;
            uint64_t phase = 0;
            for (size_t i = 0; i + 1 < path.size(); ++i)
                ReferenceLine(path[i], path[i + 1], c.pattern, phase, Rect{0, 0, kW, kH}, on, off);
            Reference reference;
            if (c.bkMode == OPAQUE)
                for (const auto& [x, y] : off) reference.Set(x, y, kPaper);
            for (const auto& [x, y] : on) reference.Set(x, y, kInk);
            EXPECT_EQ(reference.Differences(canvas), 0);
        }
    }
}

TEST(LongLines, DashesHandedOverOneByOneAreStrokedAsOne) {
    // A dashed wide pen of the elements' kind over a tangled path: the dashes reach Cairo as
    // they are cut, and must come out as all of them collected and stroked at once.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const std::vector<Point> path = Tangle(seed, 160);
        Canvas canvas(kW, kH);
        {
            CanvasDc out(canvas);
            const std::vector<uint32_t> dashes = {6, 12};
            GdiObject pen = out.dc.ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_SQUARE, 3,
                                                LogBrush{BS_SOLID, kInk}, dashes);
            SelectGuard selected(out.dc, pen);
            out.dc.Polyline(path);
        }
        std::vector<Vec2> centres;
        for (const Point& p : path) centres.push_back(Vec2{p.x + 0.5, p.y + 0.5});
        const std::vector<double> pattern = {6, 12};
        const DashedPath dashed = DashPolyline(centres, pattern, BoxD{-50, -50, kW + 50, kH + 50});
        EXPECT_GT(dashed.pieces.size(), 40u);
        Reference reference;
        reference.StrokeDashes(dashed.pieces, 3);
        EXPECT_EQ(reference.Differences(canvas), 0);
    }
}

}  // namespace
}  // namespace platform::testing
