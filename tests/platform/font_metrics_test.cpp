// Logical fonts on Linux: cell metrics, advances, fallback, escapement and the face rules.
#include <string>
#include <thread>

#include "draw_test_support.h"
#include "platform/font_engine.h"

namespace platform::testing {
namespace {

// height is an lfHeight: negative asks for a character height, positive for a whole cell, and 0
// for the default. ascent and descent are the pixels expected above and below the baseline.
struct CellCase {
    int height;
    friend void PrintTo(const CellCase& c, std::ostream* os) { *os << "height " << c.height; }
    int ascent, descent;
};

class ArialCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(ArialCells, FollowTheWindowsMetricsOfTheFace) {
    const CellCase& c = GetParam();
    FontEngine fonts;
    const RealizedFont& font = fonts.Resolve(Face("Arial", c.height));
    EXPECT_EQ(font.family, "Liberation Sans");
    EXPECT_EQ(font.ascent, c.ascent);
    EXPECT_EQ(font.descent, c.descent);
    // The extent must be the whole cell, not the ink of the two letters: at -40 that is 36 + 8 =
    // 44.
    EXPECT_EQ(fonts.Extent(u"Hg", Face("Arial", c.height)).cy, c.ascent + c.descent);
}

// A cell height of 16 is met exactly, 13 + 3, while the character height 11 needs a cell of 10 + 2
// = 12.
INSTANTIATE_TEST_SUITE_P(Heights, ArialCells,
                         ::testing::Values(CellCase{-11, 10, 2}, CellCase{16, 13, 3}, CellCase{-40, 36, 8},
                                           CellCase{0, 10, 2}));  // 0: the default GUI font's height

// Writes `text` in white at (x, y) with a transparent background; true when TextOutW drew.
bool DrawWhiteText(Canvas& canvas, const LogFont& font, int x, int y, std::u16string_view text) {
    // Locals end in reverse order, and that order matters: the guard puts the old font back, then
    // the font is deleted, then the context is released.
    CanvasDc out(canvas);
    GdiObject f = out.dc.CreateFontIndirect(font);
    SelectGuard selected(out.dc, f);
    out.dc.SetBkMode(TRANSPARENT);
    out.dc.SetTextColor(RGB(255, 255, 255));
    return out.dc.TextOutW(x, y, text);
}

// Draws the same text twice, once as a run and once letter by letter, each letter placed at the
// sum of the widths measured before it. Pairs such as Te and Wa are ones that kerning would pull
// together, so a kerned run would be narrower than the sum.
TEST(TextRuns, MeasureTheSumOfAdvancesAndDrawExactlyThatWide) {
    const std::u16string text = u"Te Ty Wa";
    const LogFont font = Face("Arial", -40);
    Canvas whole(400, 60), pieces(400, 60);
    int sum = 0;
    Size extent;
    {
        CanvasDc out(whole);
        GdiObject f = out.dc.CreateFontIndirect(font);
        SelectGuard selected(out.dc, f);
        out.dc.SetTextColor(RGB(255, 255, 255));
        out.dc.SetBkMode(TRANSPARENT);
        out.dc.GetTextExtentPoint32W(text, extent);
        out.dc.TextOutW(5, 5, text);
    }
    {
        CanvasDc out(pieces);
        GdiObject f = out.dc.CreateFontIndirect(font);
        SelectGuard selected(out.dc, f);
        out.dc.SetTextColor(RGB(255, 255, 255));
        out.dc.SetBkMode(TRANSPARENT);
        for (char16_t c : text) {
            Size one;
            out.dc.GetTextExtentPoint32W(std::u16string_view(&c, 1), one);
            // Drawn before its own width is added, so the first letter stands at 5, as the run
            // does.
            out.dc.TextOutW(5 + sum, 5, std::u16string_view(&c, 1));
            sum += one.cx;
        }
    }
    EXPECT_EQ(extent.cx, sum) << "no kerning: the run is as wide as its characters";
    // Drawn as one run or character by character at the summed advances: the same picture.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 400; ++x) ASSERT_EQ(whole.At(x, y), pieces.At(x, y)) << x << "," << y;
    const Rect ink = whole.InkBox();
    EXPECT_GE(ink.left, 5);
    EXPECT_LE(ink.right, 5 + extent.cx + 1);
    EXPECT_GT(ink.right, 5 + extent.cx - 8) << "the last glyph ends near the measured width";
    whole.SavePng("/tmp/tulvar_te_ty_wa.png");
}

TEST(Faces, MissingFaceFallsBack) {
    FontEngine fonts;
    const Size size = fonts.Extent(u"Fallback", Face("No Such Face 1234", -20));
    EXPECT_GT(size.cx, 20);
    EXPECT_GT(size.cy, 15);
    Canvas canvas(200, 40);
    EXPECT_TRUE(DrawWhiteText(canvas, Face("No Such Face 1234", -20), 2, 2, u"Fallback"));
    EXPECT_GT(canvas.Count(kWhite), 20);
}

TEST(Faces, CharacterTheFaceLacksComesFromAFallbackFace) {
    // Liberation Sans has no snowman; DejaVu Sans has one.
    FontEngine fonts;
    // The width tells where the glyph came from: it must match DejaVu Sans asked for by name at
    // the same height.
    const int fallback = fonts.Extent(u"\u2603", Face("Arial", -30)).cx;
    EXPECT_EQ(fallback, fonts.Extent(u"\u2603", Face("DejaVu Sans", -30)).cx);
    Canvas canvas(60, 60);
    DrawWhiteText(canvas, Face("Arial", -30), 5, 5, u"\u2603");
    // Counts every pixel that is not black, so grey edge pixels of the glyph count as well as
    // white ones.
    EXPECT_GT(canvas.Width() * canvas.Height() - canvas.Count(kBlack), 10);
}

// Faces are matched once per process; every engine after the first, on any thread, must still
// get the face's own metrics and take a character the face lacks from another face.
TEST(Faces, EveryEngineKeepsMetricsAndFallbackOnceTheFaceIsMatched) {
    const LogFont arial = Face("Arial", -30);
    // Plain values copied out of one look, because the RealizedFont is a reference obtained from
    // an engine that ends with that look.
    struct Seen {
        std::string family;
        int ascent = 0, descent = 0, snowman = 0, mixed = 0, inkRight = 0;
    };
    // Each call starts from a new engine and a new canvas, so nothing carries over from the look
    // before except what the process itself keeps.
    const auto look = [&] {
        FontEngine fonts;
        Seen seen;
        const RealizedFont& font = fonts.Resolve(arial);
        seen.family = font.family;
        seen.ascent = font.ascent;
        seen.descent = font.descent;
        seen.snowman = fonts.Extent(u"\u2603", arial).cx;
        seen.mixed = fonts.Extent(u"ab\u2603", arial).cx;
        Canvas canvas(120, 50);
        DrawWhiteText(canvas, arial, 2, 2, u"ab\u2603");
        seen.inkRight = canvas.InkBox().right;
        return seen;
    };
    // Gives the widths to expect. It also measures in Arial before the first look, so all three
    // looks use engines that come after the first match.
    FontEngine dejaVu;
    const int snowman = dejaVu.Extent(u"\u2603", Face("DejaVu Sans", -30)).cx;
    const int ab = dejaVu.Extent(u"ab", arial).cx;
    Seen onThread;
    // Joined at once, so onThread is complete before the loop reads it.
    std::thread([&] { onThread = look(); }).join();
    for (const Seen& seen : {look(), look(), onThread}) {
        EXPECT_EQ(seen.family, "Liberation Sans");
        EXPECT_EQ(seen.ascent, 27);
        EXPECT_EQ(seen.descent, 6);
        EXPECT_EQ(seen.snowman, snowman) << "the snowman comes from DejaVu Sans";
        EXPECT_EQ(seen.mixed, ab + snowman);
        // Text starts at 2 and the letters end at 2 + ab; ink more than half a snowman beyond that
        // cannot be theirs.
        EXPECT_GT(seen.inkRight, 2 + ab + snowman / 2) << "the snowman is drawn after the Latin letters";
    }
}

// face and pitchAndFamily go in; asked is the name that FaceToResolve makes of them, and family
// the installed face the engine then finds.
struct ResolveCase {
    const char* face;
    friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << "'" << c.face << "' " << int(c.pitchAndFamily); }
    uint8_t pitchAndFamily;
    const char* asked;
    const char* family;
};

class FaceRules : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(FaceRules, ResolveToTheMetricCompatibleFaces) {
    const ResolveCase& c = GetParam();
    LogFont font = Face(c.face, -12);
    font.lfPitchAndFamily = c.pitchAndFamily;
    EXPECT_EQ(FaceToResolve(font), c.asked);
    FontEngine fonts;
    EXPECT_EQ(fonts.Resolve(font).family, c.family);
}

// An empty name leaves the choice to the family bits: 0x10 is roman, 0x30 modern, and 0x20 or none
// leads to Arial. The entry ms sans serif shows that this name is known in lower case too.
INSTANTIATE_TEST_SUITE_P(Faces, FaceRules,
                         ::testing::Values(ResolveCase{"", 0x10, "Times New Roman", "Liberation Serif"},
                                           ResolveCase{"", 0x30, "Courier New", "Liberation Mono"},
                                           ResolveCase{"", 0x20, "Arial", "Liberation Sans"},
                                           ResolveCase{"", 0x00, "Arial", "Liberation Sans"},
                                           ResolveCase{"MS Shell Dlg", 0, "Arial", "Liberation Sans"},
                                           ResolveCase{"ms sans serif", 0, "Arial", "Liberation Sans"},
                                           ResolveCase{"Times New Roman", 0, "Times New Roman", "Liberation Serif"}));

TEST(Faces, CourierNewIsMonospaced) {
    FontEngine fonts;
    // Narrow and wide letters must take the same room. The Arial line below shows that these
    // strings do tell a proportional face apart.
    EXPECT_EQ(fonts.Extent(u"iiii", Face("Courier New", -20)).cx, fonts.Extent(u"WWWW", Face("Courier New", -20)).cx);
    EXPECT_LT(fonts.Extent(u"iiii", Face("Arial", -20)).cx, fonts.Extent(u"WWWW", Face("Arial", -20)).cx);
}

// Draws "WWWW" with an opaque red background at (x, y) and returns the picture.
void DrawOpaque(Canvas& canvas, const LogFont& font, int x, int y, uint32_t align = TA_LEFT | TA_TOP) {
    CanvasDc out(canvas);
    GdiObject f = out.dc.CreateFontIndirect(font);
    SelectGuard selected(out.dc, f);
    out.dc.SetBkMode(OPAQUE);
    // The background fills the whole cell, so InkBox returns the cell's exact edges instead of the
    // letters' shapes.
    out.dc.SetBkColor(RGB(255, 0, 0));
    out.dc.SetTextColor(RGB(255, 255, 255));
    out.dc.SetTextAlign(align);
    out.dc.TextOutW(x, y, u"WWWW");
}

TEST(Escapement, NineHundredReadsUpward) {
    LogFont font = Face("Arial", -20);
    font.lfEscapement = 900;
    FontEngine fonts;
    // Measured along the text, not along the axes. After the quarter turn, 900 tenths of a degree,
    // cx becomes the height of the box below and cy its width.
    const Size size = fonts.Extent(u"WWWW", font);
    Canvas canvas(60, 120);
    DrawOpaque(canvas, font, 10, 110);
    // The cell lies to the right of the reference point and runs up from it.
    EXPECT_EQ(canvas.InkBox(), (Rect{10, 110 - size.cx, 10 + size.cy, 110}));
    canvas.SavePng("/tmp/tulvar_escapement.png");
}

TEST(FontStyles, WeightAndUnderlineShow) {
    FontEngine fonts;
    // Counts pure white pixels on a fresh canvas; bolder strokes cover more pixels whole.
    auto ink = [](const LogFont& font) {
        Canvas canvas(200, 40);
        DrawWhiteText(canvas, font, 2, 2, u"Weight");
        return canvas.Count(kWhite);
    };
    EXPECT_GT(ink(Face("Arial", -20, {.weight = 700})), ink(Face("Arial", -20)));

    LogFont underlined = Face("Arial", -20);
    underlined.lfUnderline = 1;
    const RealizedFont& realized = fonts.Resolve(underlined);
    const int width = fonts.Extent(u"Weight", underlined).cx;
    Canvas canvas(200, 40);
    DrawWhiteText(canvas, underlined, 2, 2, u"Weight");
    // Somewhere below the baseline a row is lit from one end of the run to the other.
    bool fullRow = false;
    // Looks from the baseline row down to the cell's bottom. The descender of g lights parts of
    // these rows, so only a row lit across the full width counts as the underline.
    for (int y = 2 + realized.ascent; y < 2 + realized.CellHeight(); ++y) {
        bool all = true;
        for (int x = 2; x < 2 + width; ++x) all = all && canvas.IsSet(x, y);
        fullRow = fullRow || all;
    }
    EXPECT_TRUE(fullRow);
}

struct AlignCase {
    const char* name;
    friend void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }
    uint32_t align;
    int expectedLeft;  // in units of the text width w, relative to the reference x: 0, -w/2 or -w
};

class TextAlignment : public ::testing::TestWithParam<AlignCase> {};

TEST_P(TextAlignment, PlacesTheCellAtTheReferencePoint) {
    const AlignCase& c = GetParam();
    const LogFont font = Face("Arial", -16);
    FontEngine fonts;
    const Size size = fonts.Extent(u"WWWW", font);
    const int ascent = fonts.Resolve(font).ascent;
    Canvas canvas(240, 60);
    DrawOpaque(canvas, font, 120, 30, c.align);
    // expectedLeft counts half widths: -1 is centred and -2 ends the text at 120. Halving drops a
    // fraction, so a width of 45, say, starts at 120 - 22 = 98.
    int left = 120;
    if (c.expectedLeft == -1) left = 120 - size.cx / 2;
    if (c.expectedLeft == -2) left = 120 - size.cx;
    int top = 30;
    // TA_BASELINE is 24 and holds the bit of TA_BOTTOM, 8. The full value must be tested first, or
    // a baseline case would be taken for a bottom one.
    if ((c.align & TA_BASELINE) == TA_BASELINE) top = 30 - ascent;
    else if (c.align & TA_BOTTOM) top = 30 - size.cy;
    EXPECT_EQ(canvas.InkBox(), (Rect{left, top, left + size.cx, top + size.cy}));
}

INSTANTIATE_TEST_SUITE_P(Alignments, TextAlignment,
                         ::testing::Values(AlignCase{"leftTop", TA_LEFT | TA_TOP, 0}, AlignCase{"centreTop", TA_CENTER | TA_TOP, -1},
                                           AlignCase{"rightTop", TA_RIGHT | TA_TOP, -2},
                                           AlignCase{"leftBaseline", TA_LEFT | TA_BASELINE, 0},
                                           AlignCase{"rightBottom", TA_RIGHT | TA_BOTTOM, -2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextBackground, OpaqueFillsTheCellTransparentDoesNot) {
    for (int mode : {OPAQUE, TRANSPARENT}) {
        // A new canvas for each mode, or the red cell of the first would still be there for the
        // second.
        Canvas canvas(100, 40);
        {
            CanvasDc out(canvas);
            GdiObject f = out.dc.CreateFontIndirect(Face("Arial", -16));
            SelectGuard selected(out.dc, f);
            out.dc.SetBkMode(mode);
            out.dc.SetBkColor(RGB(255, 0, 0));
            out.dc.SetTextColor(RGB(255, 255, 255));
            out.dc.TextOutW(10, 10, u"Ty");
        }
        // The cell's top-left corner holds no ink: background colour or untouched black.
        EXPECT_EQ(canvas.At(10, 10), mode == OPAQUE ? 0xFF0000u : kBlack) << "mode " << mode;
        EXPECT_GT(canvas.Count(kWhite), 5);
    }
}

// vcentre is what the result should show, not whether DT_VCENTER is among the flags; the two
// differ in the last case.
struct DrawTextCase {
    const char* name;
    friend void PrintTo(const DrawTextCase& c, std::ostream* os) { *os << c.name; }
    uint32_t flags;
    int expectX;  // 0 left, 1 centre, 2 right
    bool vcentre;
};

class DrawTextFlags : public ::testing::TestWithParam<DrawTextCase> {};

TEST_P(DrawTextFlags, PlaceTheLineInTheRectangle) {
    const DrawTextCase& c = GetParam();
    const LogFont font = Face("Arial", -16);
    FontEngine fonts;
    const Size size = fonts.Extent(u"Label", font);
    const Rect rect{20, 10, 180, 70};
    Canvas canvas(200, 80);
    {
        CanvasDc out(canvas);
        GdiObject f = out.dc.CreateFontIndirect(font);
        SelectGuard selected(out.dc, f);
        out.dc.SetBkMode(OPAQUE);
        out.dc.SetBkColor(RGB(255, 0, 0));
        out.dc.SetTextAlign(TA_CENTER);  // DrawText places its lines by its own flags
        Rect r = rect;
        EXPECT_GT(out.dc.DrawTextW(u"Label", r, c.flags), 0);
    }
    int left = rect.left;
    // A label 40 wide, say, would start at 20 + (160 - 40) / 2 = 80 when centred and at 180 - 40 =
    // 140 on the right.
    if (c.expectX == 1) left = rect.left + (rect.right - rect.left - size.cx) / 2;
    if (c.expectX == 2) left = rect.right - size.cx;
    const int top = c.vcentre ? rect.top + (rect.bottom - rect.top - size.cy) / 2 : rect.top;
    EXPECT_EQ(canvas.InkBox(), (Rect{left, top, left + size.cx, top + size.cy}));
}

// DT_VCENTER takes effect only together with DT_SINGLELINE, so on its own the line stays at the
// top, 10.
INSTANTIATE_TEST_SUITE_P(
    Flags, DrawTextFlags,
    ::testing::Values(DrawTextCase{"left", DT_SINGLELINE, 0, false},
                      DrawTextCase{"centredBothWays", DT_CENTER | DT_VCENTER | DT_SINGLELINE, 1, true},
                      DrawTextCase{"rightVCentred", DT_RIGHT | DT_VCENTER | DT_SINGLELINE, 2, true},
                      DrawTextCase{"vcentreNeedsSingleLine", DT_VCENTER, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphicsText, MeasuresAsTheDeviceContextDoes) {
    const LogFont font = Face("Arial", -16);
    Canvas canvas(200, 60);
    RectF box;
    ASSERT_EQ(canvas.graphics->MeasureString(u"Label", font, RectF{}, nullptr, &box), Status::Ok);
    Size size;
    {
        CanvasDc out(canvas);
        GdiObject f = out.dc.CreateFontIndirect(font);
        SelectGuard selected(out.dc, f);
        out.dc.GetTextExtentPoint32W(u"Label", size);
    }
    // Both sides must arrive at the same measure, so the floats are compared exactly with the
    // integers.
    EXPECT_EQ(box.Width, size.cx);
    EXPECT_EQ(box.Height, size.cy);

    // A line limit leaves out a line that does not fit whole.
    StringFormat limited;
    limited.formatFlags = StringFormatFlagsLineLimit;
    // One pixel short of a line: the call still reports Ok but leaves the picture black. The
    // centred text further down relies on that, since InkBox would pick up any ink left here.
    ASSERT_EQ(canvas.graphics->DrawString(u"Label", font, RectF{10, 10, 100, size.cy - 1.0f}, &limited, 0xFFFFFFFF), Status::Ok);
    EXPECT_EQ(canvas.Count(kWhite), 0);
    // A layout far taller than any count of lines fits them all.
    Canvas tall(200, 60);
    // 3e38 lies near the top of the float range, and dividing it by a line height gives far more
    // than an int holds, so a count of lines has to be limited before it is converted.
    ASSERT_EQ(tall.graphics->DrawString(u"Label", font, RectF{10, 10, 100, 3e38f}, &limited, 0xFFFFFFFF), Status::Ok);
    EXPECT_GT(tall.Count(kWhite), 0);
    StringFormat centred;
    centred.alignment = StringAlignment::Center;
    ASSERT_EQ(canvas.graphics->DrawString(u"Label", font, RectF{10, 10, 100, 40}, &centred, 0xFFFFFFFF), Status::Ok);
    // The layout spans 10 to 110, so its centre is at 60; one pixel each way allows for rounding
    // and soft glyph edges.
    const Rect ink = canvas.InkBox();
    EXPECT_GE(ink.left, 10 + (100 - size.cx) / 2 - 1);
    EXPECT_LE(ink.right, 10 + (100 + size.cx) / 2 + 1);
}

}  // namespace
}  // namespace platform::testing
