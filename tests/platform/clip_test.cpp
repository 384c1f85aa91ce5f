// The clip of both drawing sides: a device context's intersections kept with its saved states,
// the graphics object's box under its transform, the one limiting the other while the context is
// handed out, and every way of setting pixels staying inside.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/platform/draw_test_support.h"

namespace platform::testing {
namespace {

// Sets a clip through a device context or a graphics object, paints across the whole picture and
// compares the box around what shows with the expected one. The table entries hold the clip calls
// and end by painting or by handing the context back and then painting; the parameterized test
// runs each entry on a fresh canvas. WithDc takes the context out and returns it, which is where
// the two kinds of clip meet.
constexpr int kWidth = 40, kHeight = 30;

// A fill over the whole picture, a filled polygon and crossing one-pixel lines: each sets its
// pixels its own way, and all of them must stay inside the clip.
void PaintDc(DeviceContext& dc) {
    dc.FillRect(Rect{0, 0, kWidth, kHeight}, DeviceContext::GetStockObject(WHITE_BRUSH));
    GdiObject brush = dc.CreateSolidBrush(RGB(0, 0, 200));
    GdiObject pen = dc.CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
    // Declared after the brush and the pen, the guards are destroyed before them.
    SelectGuard b(dc, brush), p(dc, pen);
    const Point square[] = {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}};
    dc.Polygon(square);
    const Point cross[] = {{0, 0}, {kWidth - 1, kHeight - 1}, {0, kHeight - 1}, {kWidth - 1, 0}};
    dc.Polyline(cross);
}

void PaintGraphics(Graphics& g) {
    g.FillRectangle(0xFFFFFFFF, RectF{0, 0, kWidth, kHeight});
    PenF pen;
    pen.color = 0xFFC80000;
    pen.width = 3;
    const PointF cross[] = {{0, 0}, {kWidth, kHeight}, {0, kHeight}, {kWidth, 0}};
    g.DrawLines(pen, cross);
}

void WithDc(Graphics& g, const std::function<void(DeviceContext&)>& draw) {
    // While the context is out the graphics object is busy, so a case must not draw through g
    // inside the callback.
    DeviceContext* dc = g.GetDC();
    ASSERT_NE(dc, nullptr);
    draw(*dc);
    g.ReleaseDC(dc);
}

struct ClipCase {
    const char* name;
    std::function<void(Graphics&)> draw;
    // Rect holds left, top, right and bottom, with the last two exclusive; RectF holds x, y, width
    // and height.
    Rect painted;  // where anything shows; empty for nothing
    // Makes a failure print the case's name instead of the raw bytes of the struct.
    friend void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }
};

const ClipCase kClipCases[] = {
    {"DeviceContextBox",
     [](Graphics& g) {
         WithDc(g, [](DeviceContext& dc) {
             EXPECT_EQ(dc.IntersectClipRect(10, 5, 30, 20), SIMPLEREGION);
             PaintDc(dc);
         });
     },
     {10, 5, 30, 20}},
    {"IntersectionsNarrowAndCornersMayComeEitherWay",
     [](Graphics& g) {
         WithDc(g, [](DeviceContext& dc) {
             dc.IntersectClipRect(10, 5, 30, 20);
             // The corners are swapped: this means 0 to 25 both ways. Met with 10 to 30 and 5 to
             // 20, it leaves 10 to 25 and 5 to 20.
             dc.IntersectClipRect(25, 25, 0, 0);
             Rect box;
             EXPECT_EQ(dc.GetClipBox(box), SIMPLEREGION);
             EXPECT_EQ(box, (Rect{10, 5, 25, 20}));
             PaintDc(dc);
         });
     },
     {10, 5, 25, 20}},
    {"RestoredWithItsState",
     [](Graphics& g) {
         WithDc(g, [](DeviceContext& dc) {
             dc.IntersectClipRect(10, 5, 30, 20);
             dc.SaveDC();
             dc.IntersectClipRect(0, 0, 15, 30);
             // -1 means the state saved last. Without the restore the clip would stay at 10 to 15
             // across.
             dc.RestoreDC(-1);
             PaintDc(dc);
         });
     },
     {10, 5, 30, 20}},
    {"NothingLeft",
     [](Graphics& g) {
         WithDc(g, [](DeviceContext& dc) {
             // The box lies wholly outside the 40 by 30 picture.
             EXPECT_EQ(dc.IntersectClipRect(50, 50, 60, 60), NULLREGION);
             PaintDc(dc);
         });
     },
     {}},
    {"GraphicsPixelsWhoseCentresLieInTheRectangle",
     [](Graphics& g) {
         EXPECT_EQ(g.SetClip(RectF{2.25f, 2.25f, 5, 5}), Status::Ok);
         // Pixel centres lie on whole coordinates: from 2.25 to 7.25 they are 3 to 7, so the
         // exclusive edge is 8.
         EXPECT_EQ(g.GetClipBox(), (Rect{3, 3, 8, 8}));
         PaintGraphics(g);
     },
     {3, 3, 8, 8}},
    {"GraphicsRectangleUnderTheTransform",
     [](Graphics& g) {
         g.SetTransform(Matrix{2, 0, 0, 2, 1, 1});
         // Doubled and moved by 1, the edges 2 and 7 become 5 and 15.
         g.SetClip(RectF{2, 2, 5, 5});
         g.ResetTransform();  // the clip stays where it was set
         PaintGraphics(g);
     },
     {5, 5, 15, 15}},
    {"GraphicsIntersect",
     [](Graphics& g) {
         g.SetClip(RectF{0, 0, 20, 30});
         EXPECT_EQ(g.SetClip(RectF{10, 0, 30, 30}, CombineMode::Intersect), Status::Ok);
         // Refused, and the clip must stay as it was; a union would let the top left corner show.
         EXPECT_EQ(g.SetClip(RectF{0, 0, 5, 5}, CombineMode::Union), Status::InvalidParameter);
         PaintGraphics(g);
     },
     {10, 0, 20, 30}},
    {"GraphicsClipLimitsTheHandedOutContext",
     [](Graphics& g) {
         g.SetClip(RectF{0, 0, 20, 30});
         WithDc(g, [&](DeviceContext& dc) {
             // Had this call taken effect, the ink would reach 40 across instead of 20.
             EXPECT_EQ(g.SetClip(RectF{0, 0, 40, 30}), Status::ObjectBusy);
             dc.IntersectClipRect(10, 0, 40, 30);
             PaintDc(dc);
         });
     },
     {10, 0, 20, 30}},
    {"HandedBackTheGraphicsClipHoldsAgain",
     [](Graphics& g) {
         g.SetClip(RectF{0, 0, 20, 30});
         // The narrower box belongs to the context and must end with its release.
         WithDc(g, [](DeviceContext& dc) { dc.IntersectClipRect(0, 0, 10, 10); });
         PaintGraphics(g);
     },
     {0, 0, 20, 30}},
    {"ResetOpensTheWholePicture",
     [](Graphics& g) {
         g.SetClip(RectF{5, 5, 5, 5});
         g.ResetClip();
         PaintGraphics(g);
     },
     {0, 0, kWidth, kHeight}},
};

class Clip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(Clip, NothingShowsOutsideIt) {
    Canvas canvas(kWidth, kHeight);
    GetParam().draw(*canvas.graphics);
    // Equality checks both directions: ink outside the clip fails, and so does a clip that cuts
    // too much.
    EXPECT_EQ(canvas.InkBox(), GetParam().painted);
}

// The case names become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Sides, Clip, ::testing::ValuesIn(kClipCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::testing
