// Playback compared with the same drawing made directly through the drawing layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "emf_test_builder.h"
#include "platform/font_engine.h"
#include "platform/graphics.h"
#include "platform/metafile_reader/metafile_player.h"

namespace platform::metafile_reader::testing {
namespace {

// Builds small EMF and EMF+ files in memory, plays them into a raster target and checks the pixels
// that come out. Each table entry pairs a lambda that records a picture with one that draws the
// same picture directly, and the parameterised test runs both and compares the results pixel by
// pixel. Two further tests play onto a target of twice the size and measure where the white area
// lands, and a last one asks for a target of zero width. A metafile has to go through Finish and
// ParseMetafile before PlayMetafile can draw it.
constexpr int kWidth = 40, kHeight = 30;
// Both pictures go through the same drawing layer with the same coordinates: they may differ by
// rounding in antialiased edges only, by at most this much in any colour channel.
constexpr int kChannelTolerance = 2;

// The stride counts bytes, so the row is found through a byte pointer and only then indexed as
// 32-bit pixels. The mask drops the top byte, so two pixels that differ only there compare as
// equal.
uint32_t Pixel(RasterTarget& t, int x, int y) {
    const ImageView image = t.Image();
    const auto* row = reinterpret_cast<const uint8_t*>(image.pixels) + y * image.stride;
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// Returns the largest of the three channel differences, not their sum: 0x102030 against 0x112233
// differs by 1, 2 and 3 and gives 3.
int ChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// Returns null after recording a failure when the file does not parse, so callers must assert on
// the result before reading pixels. The error string is fetched only when the expectation fails,
// which is when the variant does not hold a parsed metafile.
std::unique_ptr<RasterTarget> Play(const std::vector<uint8_t>& file, int width = kWidth, int height = kHeight) {
    auto parsed = ParseMetafile(file);
    EXPECT_TRUE(std::holds_alternative<ParsedMetafile>(parsed)) << std::get<std::string>(parsed);
    if (!std::holds_alternative<ParsedMetafile>(parsed)) return nullptr;
    return PlayMetafile(std::get<ParsedMetafile>(parsed), width, height);
}

// The height is positive here, unlike the -14 of the Text case. The recording and the direct
// drawing both take their font from this function, so the two sides cannot drift apart.
LogFont CellHeightFont() {
    LogFont font;
    font.lfHeight = 14;
    font.lfWeight = 400;
    font.SetFaceName("Arial");
    return font;
}

// PrintTo makes GoogleTest show the case by its name instead of dumping the bytes of the struct.
struct PlayCase {
    const char* name;
    std::function<void(EmfBuilder&)> record;
    std::function<void(Graphics&)> draw;
    friend void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }
};

// Direct GDI drawing with the context handed out for the call.
std::function<void(Graphics&)> WithDc(std::function<void(DeviceContext&)> draw) {
    // The callback is captured by value because the returned function outlives the parameter it
    // came from.
    return [draw](Graphics& g) {
        DeviceContext* dc = g.GetDC();
        draw(*dc);
        g.ReleaseDC(dc);
    };
}

const PlayCase kCases[] = {
    {"Line",
     [](EmfBuilder& b) { b.CreatePen(1, PS_SOLID, 1, RGB(255, 0, 0)).Select(1).MoveTo(2, 3).LineTo(30, 20); },
     WithDc([](DeviceContext& dc) {
         GdiObject pen = dc.CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
         SelectGuard s(dc, pen);
         dc.MoveToEx(2, 3);
         dc.LineTo(30, 20);
     })},
    {"FilledRectangle",
     [](EmfBuilder& b) {
         // The recorded right and bottom edges are one less than those of the direct call: 24, 19
         // here stands against 25, 20 in Rectangle. The ellipse follows the same rule, with 32, 25
         // against 33, 26.
         b.CreateBrush(1, RGB(0, 200, 0)).Select(1).CreatePen(2, PS_SOLID, 3, RGB(0, 0, 255)).Select(2).Box(43, 5, 5, 24, 19);
     },
     WithDc([](DeviceContext& dc) {
         GdiObject brush = dc.CreateSolidBrush(RGB(0, 200, 0));
         GdiObject pen = dc.CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
         // The guards are declared after the brush and the pen, so they are destroyed before the
         // objects they selected.
         SelectGuard b(dc, brush), p(dc, pen);
         dc.Rectangle(5, 5, 25, 20);
     })},
    {"Ellipse",
     [](EmfBuilder& b) { b.CreateBrush(1, RGB(200, 100, 0)).Select(1).Box(42, 4, 3, 32, 25); },
     WithDc([](DeviceContext& dc) {
         GdiObject brush = dc.CreateSolidBrush(RGB(200, 100, 0));
         SelectGuard b(dc, brush);
         dc.Ellipse(4, 3, 33, 26);
     })},
    {"Text",
     [](EmfBuilder& b) {
         // White text leaves non-zero pixels, which the comparison needs in order to count the
         // direct drawing as inked.
         b.Font(1, -14, u"Arial").Select(1).Words(24, {RGB(255, 255, 255)}).Words(18, {TRANSPARENT}).TextOut(3, 5, u"Hg8");
     },
     WithDc([](DeviceContext& dc) {
         LogFont font;
         font.lfHeight = -14;
         font.lfWeight = 400;
         font.SetFaceName("Arial");
         GdiObject f = dc.CreateFontIndirect(font);
         SelectGuard s(dc, f);
         dc.SetTextColor(RGB(255, 255, 255));
         dc.SetBkMode(TRANSPARENT);
         dc.TextOutW(3, 5, u"Hg8");
     })},
    {"EmfPlusLineWithPen",
     [](EmfBuilder& b) {
         // The pen is stored under number 3 and the line refers to it by that number. The flags (4
         // << 1) | 1 make 9, carrying the mode 4 of the direct SetSmoothingMode call above the
         // lowest bit.
         b.PlusHeader().Plus({PlusRecord(0x401E, (4 << 1) | 1, Bytes()), PlusPen(3, 0xFFFFC000, 3, 0),
                              PlusDrawLines(3, {{4, 25}, {35, 6}})});
         // The GDI fallback of the line: an EMF+ player leaves it out.
         b.CreatePen(1, PS_SOLID, 3, RGB(0, 0, 255)).Select(1).MoveTo(4, 25).LineTo(35, 6);
     },
     [](Graphics& g) {
         g.SetSmoothingMode(4);
         PenF pen;
         pen.color = 0xFFFFC000;
         pen.width = 3;
         pen.startCap = pen.endCap = LineCap::Round;
         g.DrawLine(pen, {4, 25}, {35, 6});
     }},
    {"EmfPlusCustomDashWithoutGapsIsSolid",
     [](EmfBuilder& b) { b.PlusHeader().Plus({PlusPen(0, 0xFFFFFFFF, 2, 5, {1, 0}), PlusDrawLines(0, {{2, 15}, {38, 15}})}); },
     [](Graphics& g) {
         // The recorded dash pattern {1, 0} has dashes with no gap between them, so the expected
         // line uses a pen with no dash pattern at all.
         PenF pen;
         pen.color = 0xFFFFFFFF;
         pen.width = 2;
         pen.startCap = pen.endCap = LineCap::Round;
         g.DrawLine(pen, {2, 15}, {38, 15});
     }},
    // A chart font of a positive (cell) height has an em size of a fraction of a pixel; the
    // string is drawn at that size, as wide as it was measured, not clipped by its box.
    {"EmfPlusStringOfACellHeight",
     [](EmfBuilder& b) {
         // The same font is measured on both sides, so the layout box agrees. The record carries
         // the resolved ppem as a float, because rounding it to whole pixels would change the
         // glyph size.
         const LogFont font = CellHeightFont();
         FontEngine fonts;
         const Size extent = fonts.Extent(u"Hg8", font);
         b.PlusHeader().Plus({PlusFont(1, static_cast<float>(fonts.Resolve(font).ppem), u"Arial"),
                              PlusDrawString(1, 0xFFFFFFFF, 63, 3, 5, float(extent.cx), float(extent.cy), u"Hg8")});
     },
     [](Graphics& g) {
         const LogFont font = CellHeightFont();
         FontEngine fonts;
         const Size extent = fonts.Extent(u"Hg8", font);
         g.DrawString(u"Hg8", font, RectF{3, 5, float(extent.cx), float(extent.cy)}, nullptr, 0xFFFFFFFF);
     }},
    {"GdiRecordsAfterGetDC",
     [](EmfBuilder& b) {
         b.PlusHeader().Plus({PlusFillRect(0xFF00FF00, 2, 2, 10, 10)});
         // The fallback of the fill is left out, its brush included.
         b.CreateBrush(1, RGB(255, 0, 0)).Select(1).Box(43, 0, 0, 8, 8);
         // After EmfPlusGetDC the GDI records draw, with the context's own state.
         b.Plus({PlusGetDC()}).Box(43, 20, 10, 29, 24).CreateBrush(2, RGB(0, 0, 255)).Select(2).Box(43, 12, 20, 17, 27);
         b.Plus({PlusFillRect(0xFF0000FF, 30, 2, 6, 6)}).Box(43, 0, 20, 8, 28);  // fallback again: left out
     },
     [](Graphics& g) {
         g.FillRectangle(0xFF00FF00, {2, 2, 10, 10});
         DeviceContext* dc = g.GetDC();
         // Drawn before any brush is selected: had the red brush of the skipped fallback leaked
         // into the context, the played rectangle would be filled differently.
         dc->Rectangle(20, 10, 30, 25);
         {
             // The inner block ends the guard and the brush while the context is still held,
             // before ReleaseDC.
             GdiObject brush = dc->CreateSolidBrush(RGB(0, 0, 255));
             SelectGuard b(*dc, brush);
             dc->Rectangle(12, 20, 18, 28);
         }
         g.ReleaseDC(dc);
         g.FillRectangle(0xFF0000FF, {30, 2, 6, 6});
     }},
    {"GdiClipKeptWithItsState",
     [](EmfBuilder& b) {
         // The first clip leaves x 10 to 30 and y 5 to 20. Unlike the rectangles, clip boxes are
         // recorded with the same edges as the direct call.
         b.CreateBrush(1, RGB(200, 0, 0)).Select(1).Select(0x80000008).Box(30, 10, 5, 30, 20).Words(33, {});
         // Inside the saved state the clip narrows to x 10 to 20, so red covers only that.
         // Restoring brings back x 10 to 30, and the blue box starting at 15 must then reach 30;
         // with the narrow clip still in force it would stop at 20.
         b.Box(30, 0, 0, 20, 30).Box(43, 0, 0, 39, 29).Words(34, {static_cast<uint32_t>(-1)});
         b.CreateBrush(2, RGB(0, 0, 200)).Select(2).Box(43, 15, 0, 39, 29);
     },
     WithDc([](DeviceContext& dc) {
         GdiObject red = dc.CreateSolidBrush(RGB(200, 0, 0)), blue = dc.CreateSolidBrush(RGB(0, 0, 200));
         SelectGuard pen(dc, DeviceContext::GetStockObject(NULL_PEN));
         SelectGuard brush(dc, red);
         dc.IntersectClipRect(10, 5, 30, 20);
         dc.SaveDC();
         dc.IntersectClipRect(0, 0, 20, 30);
         dc.Rectangle(0, 0, 40, 30);
         dc.RestoreDC(-1);
         dc.SelectObject(blue);
         dc.Rectangle(15, 0, 40, 30);
     })},
    {"EmfPlusClipIntersectedAndReset",
     [](EmfBuilder& b) {
         // The first clip spans x 5 to 25 and y 5 to 15; intersecting it with x 0 to 15 leaves a
         // 10 by 10 square for the red fill. The blue square at 30, 20 lies outside both clips, so
         // it appears only if the reset took effect.
         b.PlusHeader().Plus({PlusSetClipRect(5, 5, 20, 10), PlusSetClipRect(0, 0, 15, 30, 1),
                              PlusFillRect(0xFFC80000, 0, 0, 40, 30), PlusRecord(0x4031, 0, Bytes()),
                              PlusFillRect(0xFF0000C8, 30, 20, 6, 6)});
     },
     [](Graphics& g) {
         g.SetClip(RectF{5, 5, 20, 10});
         g.SetClip(RectF{0, 0, 15, 30}, CombineMode::Intersect);
         g.FillRectangle(0xFFC80000, RectF{0, 0, 40, 30});
         g.ResetClip();
         g.FillRectangle(0xFF0000C8, RectF{30, 20, 6, 6});
     }},
};

// The parameterised tests run under the suite name Records/Playback. The plain TEST cases below
// share the word Playback but do not use this fixture.
class Playback : public ::testing::TestWithParam<PlayCase> {};

TEST_P(Playback, MatchesTheDirectDrawing) {
    EmfBuilder builder(kWidth, kHeight);
    GetParam().record(builder);
    auto played = Play(builder.Finish());
    ASSERT_NE(played, nullptr);

    auto direct = RasterTarget::Create(kWidth, kHeight);
    {
        // The block ends the Graphics before the pixels of its target are read.
        Graphics g(*direct);
        GetParam().draw(g);
    }
    int inked = 0, differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            inked += Pixel(*direct, x, y) != 0;
            if (ChannelDifference(Pixel(*played, x, y), Pixel(*direct, x, y)) > kChannelTolerance) {
                ++differing;
                ADD_FAILURE() << "at " << x << "," << y << std::hex << ": played " << Pixel(*played, x, y) << ", drawn "
                              << Pixel(*direct, x, y);
                // Stops at the sixth differing pixel, so a wholly wrong picture does not flood the
                // log; the ink check below is then skipped.
                if (differing > 5) return;
            }
        }
    EXPECT_GT(inked, 10) << "the direct drawing shows nothing to compare";
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Records, Playback, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Playback, MapsTheFrameOntoALargerTarget) {
    EmfBuilder builder(kWidth, kHeight);
    builder.CreateBrush(1, RGB(255, 255, 255)).Select(1).Select(0x80000008).Box(43, 5, 5, 24, 19);  // null pen
    auto played = Play(builder.Finish(), 2 * kWidth, 2 * kHeight);
    ASSERT_NE(played, nullptr);
    // With no white pixel found these start values stay as they are and the expectations below
    // fail.
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    for (int y = 0; y < 2 * kHeight; ++y)
        for (int x = 0; x < 2 * kWidth; ++x)
            if (Pixel(*played, x, y) == 0xFFFFFF) {
                minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
    // The frame is 1058 hundredths of a millimetre wide for 40 pixels: a scale of 2 within a pixel.
    EXPECT_NEAR(minX, 10, 1);
    EXPECT_NEAR(minY, 10, 1);
    // maxX is the last white column, so one is added to get the edge: the recorded 24 means an
    // edge at 25, doubled to 50.
    EXPECT_NEAR(maxX + 1, 50, 1);
    EXPECT_NEAR(maxY + 1, 40, 1);
}

TEST(Playback, TheClipIsMappedWithTheFrame) {
    EmfBuilder builder(kWidth, kHeight);
    // The rectangle fills the whole picture, so the white area that is measured is the shape of
    // the clip alone.
    builder.Box(30, 10, 5, 30, 20).CreateBrush(1, RGB(255, 255, 255)).Select(1).Select(0x80000008).Box(43, 0, 0, 39, 29);
    auto played = Play(builder.Finish(), 2 * kWidth, 2 * kHeight);
    ASSERT_NE(played, nullptr);
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    for (int y = 0; y < 2 * kHeight; ++y)
        for (int x = 0; x < 2 * kWidth; ++x)
            if (Pixel(*played, x, y) == 0xFFFFFF) {
                minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
    // The clip from 10, 5 to 30, 20 doubles to 20, 10 and 60, 40.
    EXPECT_NEAR(minX, 20, 1);
    EXPECT_NEAR(minY, 10, 1);
    EXPECT_NEAR(maxX + 1, 60, 1);
    EXPECT_NEAR(maxY + 1, 40, 1);
}

TEST(Playback, RefusesTargetsTheLayerCannotMake) {
    // The metafile itself is valid, which leaves the zero width as the reason for the null result.
    auto parsed = ParseMetafile(EmfBuilder(kWidth, kHeight).Finish());
    ASSERT_TRUE(std::holds_alternative<ParsedMetafile>(parsed));
    EXPECT_EQ(PlayMetafile(std::get<ParsedMetafile>(parsed), 0, 10), nullptr);
}

}  // namespace
}  // namespace platform::metafile_reader::testing
