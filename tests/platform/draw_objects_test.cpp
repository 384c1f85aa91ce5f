// Object handles, selection and saved states of the device context, as a target sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics.h"

namespace platform {
namespace {

// Records what reaches a target, as a metafile target would write it.
class RecordingTarget final : public DrawTarget {
public:
    // Object, selection and state calls land here in the order they arrive. Drawing calls add
    // nothing, so a test can compare the whole list without counting its lines and shapes.
    std::vector<std::string> log;
    DcState lastState;
    // Copied out of the state during the call, so a test can still ask for the pen's kind once the
    // pen has been deselected or deleted.
    PenDesc lastPen;

    Rect Bounds() const override { return Rect{0, 0, 100, 50}; }
    Size TextExtent(std::u16string_view text, const LogFont&) override { return Size{static_cast<int>(text.size()) * 7, 12}; }
    int FontAscent(const LogFont&) override { return 10; }
    void OnGetDC() override { log.push_back("getdc"); }
    void OnReleaseDC() override { log.push_back("releasedc"); }
    void CreatePen(uint32_t index, const PenDesc&) override { log.push_back("pen " + std::to_string(index)); }
    void CreateBrush(uint32_t index, const BrushDesc&) override { log.push_back("brush " + std::to_string(index)); }
    void CreateFont(uint32_t index, const LogFont&) override { log.push_back("font " + std::to_string(index)); }
    void SelectObject(uint32_t index) override { log.push_back("select " + Name(index)); }
    void DeleteObject(uint32_t index) override { log.push_back("delete " + std::to_string(index)); }
    void SaveDC() override { log.push_back("save"); }
    void RestoreDC(int relative) override { log.push_back("restore " + std::to_string(relative)); }
    void LineTo(Point, Point, const DcState& s) override { Keep(s); }
    void Polyline(std::span<const Point>, const DcState& s) override { Keep(s); }
    void Polygon(std::span<const Point>, const DcState& s) override { Keep(s); }
    void Ellipse(const Rect&, const DcState& s) override { Keep(s); }
    void Rectangle(const Rect&, const DcState& s) override { Keep(s); }
    void FillRect(const Rect&, COLORREF) override {}
    void TextOut(Point, std::u16string_view, const DcState& s) override { Keep(s); }
    void DrawLines(std::span<const PointF>, const PenF&, const GraphicsState&) override {}
    void DrawCurve(std::span<const PointF>, float, const PenF&, const GraphicsState&) override {}
    void FillRectangle(const RectF&, ARGB, const GraphicsState&) override {}
    void DrawString(std::u16string_view, const LogFont&, const RectF&, const StringFormat&, ARGB, const GraphicsState&) override {}

private:
    // Takes the flag off a stock index before printing it, so stock object 7 reads "stock 7" and
    // cannot be mistaken for a created object with index 7.
    static std::string Name(uint32_t index) {
        return index & kStockObjectFlag ? "stock " + std::to_string(index & ~kStockObjectFlag) : std::to_string(index);
    }
    // Reads through s.pen, so a state that reaches a drawing call must have a pen set.
    void Keep(const DcState& s) {
        lastState = s;
        lastPen = *s.pen;
    }
};

TEST(DeviceContextObjects, IndicesAreLowestFreeAndGuardsPutTheOldObjectBack) {
    RecordingTarget target;
    Graphics graphics(target);
    DeviceContext* dc = graphics.GetDC();
    ASSERT_NE(dc, nullptr);
    {
        // The handles live in a block that ends before ReleaseDC, which puts their deletions ahead
        // of "releasedc" in the log.
        GdiObject pen = dc->CreatePen(PS_DASH, 1, RGB(1, 2, 3));
        GdiObject brush = dc->CreateSolidBrush(RGB(4, 5, 6));
        {
            // Guards end in reverse order: the brush guard puts stock object 0 back first, then
            // the pen guard puts back stock object 7.
            SelectGuard penSelected(*dc, pen);
            SelectGuard brushSelected(*dc, brush);
            EXPECT_TRUE(penSelected.Selected());
            dc->LineTo(10, 10);
            EXPECT_EQ(target.lastPen.Kind(), PS_DASH);
            EXPECT_EQ(target.lastState.brush->color, RGB(4, 5, 6));
        }
        dc->LineTo(20, 20);
        EXPECT_EQ(target.lastPen.Kind(), PS_SOLID) << "the stock black pen is back";
        pen.Reset();
        GdiObject again = dc->CreatePen(PS_SOLID, 2, 0);  // takes the freed index 1
    }
    graphics.ReleaseDC(dc);
    // After the guards come the reset of pen ("delete 1"), the new pen on the freed index ("pen
    // 1"), then the handles still held, last made first: again deletes 1 and brush deletes 2. By
    // then pen is empty and adds nothing.
    const std::vector<std::string> expected = {"getdc", "pen 1", "brush 2", "select 1", "select 2", "select stock 0",
                                               "select stock 7", "delete 1", "pen 1", "delete 1", "delete 2", "releasedc"};
    EXPECT_EQ(target.log, expected);
}

TEST(DeviceContextObjects, DeletingASelectedObjectSelectsTheStockDefault) {
    RecordingTarget target;
    Graphics graphics(target);
    DeviceContext* dc = graphics.GetDC();
    GdiObject pen = dc->CreatePen(PS_DOT, 1, 0);
    const ObjectRef ref = pen.Ref();
    dc->SelectObject(ref);
    pen.Reset();
    dc->LineTo(5, 5);
    EXPECT_EQ(target.lastPen.Kind(), PS_SOLID);
    EXPECT_FALSE(dc->SelectObject(ref)) << "a reference to a deleted object selects nothing";
    // The new pen gets the index that ref still holds, so an index alone cannot tell the two
    // apart; the refusal below needs something more in the reference.
    GdiObject successor = dc->CreatePen(PS_DASHDOT, 1, 0);
    EXPECT_EQ(successor.Ref().index, ref.index);
    EXPECT_FALSE(dc->SelectObject(ref)) << "not even the object that now has its index";
    graphics.ReleaseDC(dc);
}

TEST(DeviceContextObjects, SelectionsSurviveReleaseAndObjectsOutliveTheirContext) {
    RecordingTarget target;
    // Declared outside the block that holds graphics, so the handle is still alive when the
    // context that made it has gone.
    GdiObject survivor;
    {
        Graphics graphics(target);
        DeviceContext* dc = graphics.GetDC();
        survivor = dc->CreatePen(PS_DOT, 1, 0);
        dc->SelectObject(survivor);
        graphics.ReleaseDC(dc);
        EXPECT_FALSE(dc->LineTo(3, 3)) << "no drawing while the context is back with its graphics";
        DeviceContext* again = graphics.GetDC();
        EXPECT_EQ(again, dc);
        again->LineTo(4, 4);
        EXPECT_EQ(target.lastPen.Kind(), PS_DOT);
        graphics.ReleaseDC(again);
    }
    survivor.Reset();  // the context is gone: nothing happens
    // The release above logged "releasedc", so the pen was deleted after it and not as part of it.
    EXPECT_EQ(target.log.back(), "delete 1");
}

TEST(DeviceContextState, SaveAndRestoreByLevel) {
    RecordingTarget target;
    Graphics graphics(target);
    DeviceContext* dc = graphics.GetDC();
    dc->SetTextAlign(TA_RIGHT);
    EXPECT_EQ(dc->SaveDC(), 1);
    dc->SetTextAlign(TA_CENTER);
    dc->SetBkMode(TRANSPARENT);
    EXPECT_EQ(dc->SaveDC(), 2);
    dc->SetTextAlign(TA_BOTTOM);
    EXPECT_EQ(dc->SaveDC(), 3);
    // A positive number names a level: this goes back to what the second SaveDC stored and drops
    // levels 2 and 3, so level 1 is the next one to restore.
    EXPECT_TRUE(dc->RestoreDC(2));
    EXPECT_EQ(dc->GetTextAlign(), TA_CENTER);
    // A negative number counts from the newest saved level, here level 1, saved before the
    // background mode was changed. That empties the stack, which is why the next call fails.
    EXPECT_TRUE(dc->RestoreDC(-1));
    EXPECT_EQ(dc->GetTextAlign(), TA_RIGHT);
    EXPECT_EQ(dc->GetBkMode(), OPAQUE);
    EXPECT_FALSE(dc->RestoreDC(-1));
    EXPECT_EQ(dc->SetBkMode(7), 0) << "an unknown mode is refused";
    EXPECT_EQ(dc->GetBkMode(), OPAQUE);
    graphics.ReleaseDC(dc);
    // The target gets the level as a relative number: level 2 with 3 saved is 2 - 3 - 1 = -2.
    EXPECT_NE(std::find(target.log.begin(), target.log.end(), "restore -2"), target.log.end());
}

// style and width go to CreatePen as they are; made says whether a pen comes out. kind is compared
// only for a pen that was made, so the 0 in the refused cases stands for nothing.
struct PenCase {
    const char* name;
    friend void PrintTo(const PenCase& c, std::ostream* os) { *os << c.name; }
    int style, width;
    bool made;
    uint32_t kind;
};

class CreatePenStyles : public ::testing::TestWithParam<PenCase> {};

TEST_P(CreatePenStyles, FollowThePlatform) {
    const PenCase& c = GetParam();
    RecordingTarget target;
    Graphics graphics(target);
    DeviceContext* dc = graphics.GetDC();
    GdiObject pen = dc->CreatePen(c.style, c.width, 0);
    EXPECT_EQ(static_cast<bool>(pen), c.made);
    if (pen) {
        SelectGuard selected(*dc, pen);
        dc->LineTo(1, 1);
        EXPECT_EQ(target.lastPen.Kind(), c.kind);
    }
    graphics.ReleaseDC(dc);
}

// A dash of width 1 stays a dash, but at width 3 it is drawn solid. The names become test name
// suffixes, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Styles, CreatePenStyles,
                         ::testing::Values(PenCase{"dashThin", 1, 1, true, PS_DASH}, PenCase{"dashWideDrawsSolid", 1, 3, true, PS_SOLID},
                                           PenCase{"null", 5, 1, true, PS_NULL}, PenCase{"insideFrame", 6, 2, true, PS_INSIDEFRAME},
                                           PenCase{"userStyleNeedsExtCreatePen", 7, 1, false, 0},
                                           PenCase{"negative", -1, 1, false, 0}, PenCase{"fifteen", 15, 1, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
