// A call that the layer rejects draws nothing and leaves every later primitive drawing as usual.
#include <cmath>
#include <functional>
#include <limits>

#include "draw_test_support.h"

namespace platform::testing {
namespace {

// Each case makes one bad call on a fresh canvas and reports whether the layer answered as
// expected. The shared test body then draws one line through the graphics object and one through a
// device context, and checks that both arrive in their own colours. A case that takes a device
// context must release it before returning, because graphics calls answer ObjectBusy while it is
// out and the line that follows would fail.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct RejectedCase {
    const char* name;
    friend void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }
    // Makes the bad call and tells whether it was refused (or, for NaN points, quietly dropped).
    std::function<bool(Graphics&)> call;
};

class RejectedCalls : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedCalls, LaterPrimitivesStillDraw) {
    Canvas canvas(40, 40);
    EXPECT_TRUE(GetParam().call(*canvas.graphics));
    // A refused matrix or rotation must not be stored even in part, or the lines below would land
    // elsewhere.
    EXPECT_TRUE(canvas.graphics->GetTransform().IsIdentity());

    PenF pen;
    pen.color = 0xFFFF0000;
    ASSERT_EQ(canvas.graphics->DrawLine(pen, PointF{2, 30}, PointF{30, 30}), Status::Ok);
    {
        CanvasDc out(canvas);
        GdiObject gdiPen = out.dc.CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
        SelectGuard selected(out.dc, gdiPen);
        out.dc.MoveToEx(2, 35);
        out.dc.LineTo(30, 35);
    }
    // Rows 30 and 35 lie apart from the row 5 that nanPointDropped may paint, so its leftovers
    // cannot pass for these lines.
    EXPECT_EQ(canvas.At(15, 30), 0xFF0000u);
    EXPECT_EQ(canvas.At(15, 35), 0x00FF00u);
}

// A valid pen as the starting point: cases that spoil one field of it know that this field caused
// the refusal.
PenF RedPen() {
    PenF pen;
    pen.color = 0xFFFF0000;
    return pen;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RejectedCalls,
    ::testing::Values(
        RejectedCase{"nanPointDropped",
                     [](Graphics& g) {
                         // One NaN coordinate is enough to drop a point. The two points that
                         // remain still form a line, so the call succeeds.
                         const PointF points[] = {{kNaN, 5}, {2, 5}, {30, kNaN}, {30, 5}};
                         return g.DrawLines(RedPen(), points) == Status::Ok;
                     }},
        RejectedCase{"allPointsNaN",
                     [](Graphics& g) {
                         // Dropping leaves no points at all, which still counts as success and not
                         // as a bad parameter.
                         const PointF points[] = {{kNaN, 5}, {kNaN, kNaN}};
                         return g.DrawCurve(RedPen(), points) == Status::Ok;
                     }},
        RejectedCase{"zeroDashEntry",
                     [](Graphics& g) {
                         PenF pen = RedPen();
                         pen.dashStyle = DashStyle::Custom;
                         pen.dashPattern = {2, 0};
                         return g.DrawLine(pen, PointF{0, 0}, PointF{30, 30}) == Status::InvalidParameter;
                     }},
        RejectedCase{"nanPenWidth",
                     [](Graphics& g) {
                         PenF pen = RedPen();
                         pen.width = kNaN;
                         return g.DrawLine(pen, PointF{0, 0}, PointF{30, 30}) == Status::InvalidParameter;
                     }},
        RejectedCase{"singularTransform",
                     [](Graphics& g) { return g.SetTransform(Matrix{1, 2, 2, 4, 0, 0}) == Status::InvalidParameter; }},
        RejectedCase{"nanRotation", [](Graphics& g) { return g.RotateTransform(kNaN) == Status::InvalidParameter; }},
        RejectedCase{"infiniteLayout",
                     [](Graphics& g) {
                         LogFont font;
                         // Fills in a usable font, so that the infinite layout is the one bad
                         // argument.
                         GetDefaultGuiFont(font);
                         const RectF layout{0, std::numeric_limits<float>::infinity(), 10, 10};
                         return g.DrawString(u"x", font, layout, nullptr, 0xFFFFFFFF) == Status::InvalidParameter;
                     }},
        RejectedCase{"smoothingModeOutOfRange", [](Graphics& g) { return g.SetSmoothingMode(7) == Status::InvalidParameter; }},
        RejectedCase{"zeroUserDashOnDeviceContext",
                     [](Graphics& g) {
                         DeviceContext* dc = g.GetDC();
                         const uint32_t dashes[] = {6, 0};
                         GdiObject pen = dc->ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 3, LogBrush{BS_SOLID, 0xFF}, dashes);
                         // The pen must come back empty, and selecting that empty object must be
                         // refused too, so the earlier selection stays in force.
                         const bool refused = !pen && !dc->SelectObject(pen.Ref());
                         g.ReleaseDC(dc);
                         return refused;
                     }},
        RejectedCase{"restoreWithoutSave",
                     [](Graphics& g) {
                         DeviceContext* dc = g.GetDC();
                         // A negative number counts back from the latest saved state and a
                         // positive one names a level; with nothing saved, neither exists.
                         const bool refused = !dc->RestoreDC(-1) && !dc->RestoreDC(3);
                         g.ReleaseDC(dc);
                         return refused;
                     }},
        RejectedCase{"graphicsCallWhileDcIsOut",
                     [](Graphics& g) {
                         DeviceContext* dc = g.GetDC();
                         // While the device context is out, drawing reports busy and a second
                         // GetDC gives null. The release below makes the graphics object usable
                         // again.
                         const bool busy = g.DrawLine(RedPen(), PointF{0, 0}, PointF{30, 30}) == Status::ObjectBusy &&
                                           g.GetDC() == nullptr;
                         g.ReleaseDC(dc);
                         return busy;
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::testing
