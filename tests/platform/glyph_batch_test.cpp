// Texts collected and composited straight into the raster picture must come out exactly as Cairo
// draws them one by one, and in their place among the other primitives.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "draw_test_support.h"
#include "platform/font_engine.h"
#include "platform/glyph_batch.h"

namespace platform::testing {
namespace {

struct Label {
    std::u16string text;
    int x, y;  // the baseline's left end
    uint32_t rgb;
};

// A picture that is not one colour, so that compositing over every kind of pixel is seen.
Surface Background(int width, int height) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), &cairo_surface_destroy);
    cairo_surface_flush(surface.get());
    auto* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(data + y * stride)[x] =
                (x % 3 == 0 ? 0xFF0050AAu : 0u) | static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 8;
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// Each label through Cairo on its own, as the raster target draws a text it does not collect.
void DrawWithCairo(cairo_surface_t* surface, FontEngine& fonts, const LogFont& font, const std::vector<Label>& labels,
                   const Rect& clip) {
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    const RealizedFont& realized = fonts.Resolve(font);
    for (const Label& label : labels) {
        const ShapedText shaped = fonts.Shape(label.text, realized);
        cairo_save(cr);
        cairo_translate(cr, label.x, label.y);
        cairo_set_source_rgb(cr, ((label.rgb >> 16) & 0xFF) / 255.0, ((label.rgb >> 8) & 0xFF) / 255.0,
                             (label.rgb & 0xFF) / 255.0);
        shaped.Draw(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

// The same labels collected in a batch and flushed once; false when the batch refused a label.
bool DrawWithBatch(cairo_surface_t* surface, FontEngine& fonts, const LogFont& font, const std::vector<Label>& labels,
                   const Rect& clip) {
    const RealizedFont& realized = fonts.Resolve(font);
    GlyphBatch batch;
    for (const Label& label : labels) {
        const ShapedText shaped = fonts.Shape(label.text, realized);
        if (!shaped.IsSimpleRun()) return false;
        std::vector<GlyphBatch::Glyph> glyphs;
        for (const ShapedText::Glyph& g : shaped.SimpleRunGlyphs())
            glyphs.push_back({g.index, label.x + static_cast<int>(g.x), label.y + static_cast<int>(g.y)});
        if (!batch.Add(shaped.ScaledFont(), glyphs, label.rgb)) return false;
    }
    batch.Flush(surface, clip);
    cairo_surface_flush(surface);
    return true;
}

// "x,y: a != b" of the first pixel that differs, empty when none does.
std::string FirstDifference(cairo_surface_t* a, cairo_surface_t* b) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const int stride = cairo_image_surface_get_stride(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t va = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) + y * stride)[x];
            const uint32_t vb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) + y * stride)[x];
            if (va != vb) return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(va) + " != " +
                                 std::to_string(vb);
        }
    return {};
}

// Labels at positions from a fixed sequence, many on top of each other.
std::vector<Label> Crowd(int count, int width, int height, std::vector<uint32_t> colours) {
    std::vector<Label> labels;
    uint32_t state = 12345;
    const auto next = [&](int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(range));
    };
    for (int i = 0; i < count; ++i) {
        std::u16string text = u"label ";
        for (char c : std::to_string(i)) text += static_cast<char16_t>(c);
        labels.push_back(Label{text, next(width + 60) - 50, next(height + 30) - 10,
                               colours[static_cast<size_t>(i) % colours.size()]});
    }
    return labels;
}

struct BatchCase {
    const char* name;
    LogFont font;
    std::vector<Label> labels;
    Rect clip;
};

class CollectedTexts : public ::testing::TestWithParam<BatchCase> {};

TEST_P(CollectedTexts, ComeOutAsCairoDrawsThemOneByOne) {
    const BatchCase& c = GetParam();
    constexpr int kWidth = 160, kHeight = 100;
    FontEngine fonts;
    Surface cairo = Background(kWidth, kHeight), batch = Background(kWidth, kHeight);
    DrawWithCairo(cairo.get(), fonts, c.font, c.labels, c.clip);
    ASSERT_TRUE(DrawWithBatch(batch.get(), fonts, c.font, c.labels, c.clip));
    EXPECT_EQ(FirstDifference(cairo.get(), batch.get()), "");
    EXPECT_NE(FirstDifference(cairo.get(), Background(kWidth, kHeight).get()), "") << "the labels drew nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CollectedTexts,
    ::testing::Values(
        // Hundreds of layers of one colour: the plot fills up and later labels change nothing.
        BatchCase{"crowd_of_one_colour", Face("Arial", -13), Crowd(3000, 160, 100, {0xAA5000}), Rect{0, 0, 160, 100}},
        BatchCase{"a_few_layers_of_one_colour", Face("Arial", -13), Crowd(120, 160, 100, {0xFFFFFF}), Rect{0, 0, 160, 100}},
        // A text of one glyph goes another way through Cairo than a longer one.
        BatchCase{"one_glyph_texts", Face("Arial", -13),
                  {{u"b", 25, 58, 0xFFFFFF}, {u"ab", 18, 58, 0xFFFFFF}, {u"7", 27, 60, 0x00FF00}, {u" ", 20, 58, 0},
                   {u"b", 26, 58, 0xFF00FF}},
                  Rect{0, 0, 160, 100}},
        BatchCase{"crowd_of_alternating_colours", Face("Arial", -13), Crowd(1500, 160, 100, {0x0050AA, 0xFFFFFF, 0x102030}),
                  Rect{0, 0, 160, 100}},
        BatchCase{"clipped_and_past_the_edges", Face("Times New Roman", -17), Crowd(400, 160, 100, {0x00FF00, 0xFF0000}),
                  Rect{23, 11, 131, 77}},
        // Italic glyph boxes overlap their neighbours: Cairo adds such a text up in a mask.
        BatchCase{"overlapping_italic_glyphs", Face("Arial", -28, {.italic = true}),
                  {{u"ffff", 3, 30, 0xFFFFFF}, {u"WAVY fj", 10, 40, 0x00AAFF}, {u"ffff", 5, 34, 0xFFFFFF},
                   {u"ffff", 5, 34, 0xFFFFFF}, {u"ffff", 5, 34, 0xFFFFFF}},
                  Rect{0, 0, 160, 100}},
        // Glyphs wider than the 64 pixels the held-colour test looks at in one go.
        BatchCase{"glyphs_wider_than_64_pixels", Face("Arial", -110),
                  {{u"WM", -20, 90, 0xFFFFFF}, {u"MW", 0, 95, 0xFFFFFF}, {u"W", 30, 99, 0x808080}},
                  Rect{0, 0, 160, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts through the device context, collected where they can be, against each text drawn by
// Cairo itself. Cairo leaves out glyphs far beyond the clip before it composites the rest; texts
// that run off the picture or the clip must come out as it draws them.
struct EdgeCase {
    const char* name;
    LogFont font;
    std::vector<Label> labels;  // here `y` is the top of the text, as TextOut takes it
    Rect clip;
    friend void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }
};

class TextsThroughTheDeviceContext : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(TextsThroughTheDeviceContext, ComeOutAsCairoDrawsThem) {
    const EdgeCase& c = GetParam();
    constexpr int kWidth = 160, kHeight = 100;
    Canvas canvas(kWidth, kHeight);
    {
        CanvasDc out(canvas);
        GdiObject f = out.dc.CreateFontIndirect(c.font);
        SelectGuard selected(out.dc, f);
        out.dc.SetBkMode(TRANSPARENT);
        if (!(c.clip == Rect{0, 0, kWidth, kHeight})) out.dc.IntersectClipRect(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        for (const Label& label : c.labels) {
            out.dc.SetTextColor(RGB((label.rgb >> 16) & 0xFF, (label.rgb >> 8) & 0xFF, label.rgb & 0xFF));
            out.dc.TextOutW(label.x, label.y, label.text);
        }
    }
    FontEngine fonts;
    const int ascent = fonts.Resolve(c.font).ascent;
    std::vector<Label> atBaseline = c.labels;
    for (Label& label : atBaseline) label.y += ascent;
    Surface cairo(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight), &cairo_surface_destroy);
    DrawWithCairo(cairo.get(), fonts, c.font, atBaseline, c.clip);
    const auto* pixels = cairo_image_surface_get_data(cairo.get());
    const int stride = cairo_image_surface_get_stride(cairo.get());
    int inked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t expected = reinterpret_cast<const uint32_t*>(pixels + y * stride)[x] & 0xFFFFFF;
            ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
            inked += expected != 0;
        }
    EXPECT_GT(inked, 0) << "the texts drew nothing";
}

std::vector<Label> AlongTheEdges(const std::u16string& text, std::vector<uint32_t> colours) {
    std::vector<Label> labels;
    int i = 0;
    for (int x : {-300, -140, -60, -7, 40, 130, 155, 290})
        for (int y : {-150, -20, -3, 45, 92, 99, 240})
            labels.push_back(Label{text, x, y, colours[static_cast<size_t>(i++) % colours.size()]});
    return labels;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextsThroughTheDeviceContext,
    ::testing::Values(
        EdgeCase{"long_texts_off_every_edge", Face("Arial", -13),
                 AlongTheEdges(u"MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", {0xFFFFFF, 0x00AA50}), Rect{0, 0, 160, 100}},
        // A small font leaves out glyphs closer to the clip.
        EdgeCase{"small_font_off_a_narrow_clip", Face("Arial", -4),
                 AlongTheEdges(u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", {0xFFFFFF}),
                 Rect{70, 30, 95, 60}},
        // Italic glyph boxes overlap: whether Cairo adds a text up in a mask depends on the glyphs
        // it keeps.
        EdgeCase{"overlapping_italics_off_the_clip", Face("Times New Roman", -20, {.italic = true}),
                 AlongTheEdges(u"ffjffjffjffjffjffjffjffjffjffjffjffjffjffj", {0xFFFFFF, 0x3080FF}),
                 Rect{12, 8, 150, 90}},
        EdgeCase{"one_glyph_texts_at_the_edges", Face("Arial", -16), AlongTheEdges(u"W", {0xFFFFFF, 0xFF0000}),
                 Rect{0, 0, 160, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// Collected texts keep their place among the primitives drawn between them.
TEST(CollectedTexts, KeepTheirPlaceAmongOtherDrawing) {
    Canvas canvas(120, 40);
    int width = 0;
    {
        CanvasDc out(canvas);
        GdiObject f = out.dc.CreateFontIndirect(Face("Arial", -30));
        SelectGuard selected(out.dc, f);
        out.dc.SetBkMode(TRANSPARENT);
        out.dc.SetTextColor(RGB(255, 255, 255));
        Size extent;
        out.dc.GetTextExtentPoint32W(u"HHH", extent);
        width = extent.cx;
        out.dc.TextOutW(5, 5, u"HHH");                                         // under the box
        GdiObject red = out.dc.CreateSolidBrush(RGB(255, 0, 0));
        out.dc.FillRect(Rect{5, 0, 5 + width / 2, 40}, red);                  // covers the left half
        out.dc.SetTextColor(RGB(0, 0, 255));
        out.dc.TextOutW(5 + width / 2, 5, u"H");                               // over the box's edge
    }
    // The white text drawn before the box never shows through it.
    for (int y = 0; y < 40; ++y)
        for (int x = 5; x < 5 + width / 2; ++x) ASSERT_EQ(canvas.At(x, y), 0xFF0000u) << x << "," << y;
    EXPECT_GT(canvas.Count(0xFFFFFF), 20) << "the right half of the white text shows";
    EXPECT_GT(canvas.Count(0x0000FF), 5) << "the blue H is drawn over the box";
}

}  // namespace
}  // namespace platform::testing
