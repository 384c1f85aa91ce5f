// Texts of simple characters are put together from each character's glyph instead of a Pango
// layout; they must measure and draw exactly as the layout does.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

#include "draw_test_support.h"
#include "platform/font_engine.h"

namespace platform {
void PrintTo(const ShapedText::Glyph& g, std::ostream* os) { *os << g.index << "@(" << g.x << "," << g.y << ")"; }
}  // namespace platform

namespace platform::testing {
namespace {

// The text drawn in white on black as the raster target draws it: its top left at (x, y), turned
// by the escapement, grey antialiasing.
Surface Draw(const ShapedText& shaped, const RealizedFont& font, int width, int height, double x, double y) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_translate(cr, x, y);
    if (font.logFont.lfEscapement != 0) cairo_rotate(cr, -font.logFont.lfEscapement / 10.0 * std::numbers::pi / 180);
    cairo_translate(cr, 0, font.ascent);
    shaped.Draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

// The first differing pixel as "x,y", empty when both pictures are the same; also counts the
// pixels that are not black, so that a test can tell that something was drawn at all.
std::string FirstDifference(cairo_surface_t* a, cairo_surface_t* b, int& inked) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const int stride = cairo_image_surface_get_stride(a);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto va = *reinterpret_cast<const uint32_t*>(pa + y * stride + x * 4);
            const auto vb = *reinterpret_cast<const uint32_t*>(pb + y * stride + x * 4);
            if (va != vb) return std::to_string(x) + "," + std::to_string(y);
            if ((va & 0xFFFFFF) != 0) ++inked;
        }
    return {};
}

struct RunCase {
    const char* name;
    const char* face;
    int height;
    int escapement;
    std::u16string text;
    bool simple;  // whether the text may skip the layout
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class SimpleRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(SimpleRuns, MeasureAndDrawAsTheLayoutDoes) {
    const RunCase& c = GetParam();
    FontEngine fonts;
    const RealizedFont& font = fonts.Resolve(Face(c.face, c.height, {.escapement = c.escapement}));
    const ShapedText fast = fonts.Shape(c.text, font);
    const ShapedText layout = fonts.ShapeWithLayout(c.text, font);
    EXPECT_EQ(fast.IsSimpleRun(), c.simple);
    EXPECT_FALSE(layout.IsSimpleRun());
    EXPECT_EQ(fast.Width(), layout.Width());
    EXPECT_EQ(fast.Glyphs(), layout.Glyphs());
    // Fractional origins too: the glyphs must round to the same pixels.
    for (const double origin : {20.0, 20.5, 20.25}) {
        const int side = 700;
        const Surface a = Draw(fast, font, side, c.escapement ? side : 100, origin, c.escapement ? 650 : origin);
        const Surface b = Draw(layout, font, side, c.escapement ? side : 100, origin, c.escapement ? 650 : origin);
        int inked = 0;
        EXPECT_EQ(FirstDifference(a.get(), b.get(), inked), "") << "origin " << origin;
        EXPECT_GT(inked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SimpleRuns,
    ::testing::Values(RunCase{"ascii", "Arial", -11, 0, u"label 12345 (x) = y^2 + {a|b}~ #@$%&*!?", true},
                      RunCase{"kerning pairs stay unkerned", "Arial", -40, 0, u"AV To Wa LT Yo ff fi fl", true},
                      RunCase{"latin1 accents", "Times New Roman", 16, 0, u"Gr\u00fc\u00dfe \u00e0\u00e9\u00ee\u00f5\u00fc \u00c5\u00d8\u00c6 \u00b0C \u00b5m \u00bd", true},
                      RunCase{"latin extended and code page punctuation", "Courier New", -13, 0, u"\u0141\u00f3d\u017a \u0160\u0165 \u2013 \u201equoted\u201c \u2026 \u20ac5 \u2122", true},
                      RunCase{"spaces only and around", "Arial", -14, 0, u"  a  b  ", true},
                      RunCase{"digits", "Arial", -20, 0, u"0123456789.5E-3", true},
                      RunCase{"rotated upward", "Arial", -17, 900, u"Voltage [V] 1.25", true},
                      RunCase{"bold-free default height", "Arial", 0, 0, u"Default", true},
                      RunCase{"character missing from the face falls back", "Arial", -20, 0, u"snow \u2603 man", false},
                      RunCase{"combining mark", "Arial", -20, 0, u"e\u0301te\u0301", false},
                      RunCase{"right to left", "Arial", -20, 0, u"abc \u05d0\u05d1\u05d2", false},
                      RunCase{"tab and soft hyphen", "Arial", -20, 0, u"a\tb c\u00add", false},
                      RunCase{"face that does not exist", "No Such Face 1234", -20, 0, u"Fallback face", true}));

// Every ordered pair of simple characters, next to each other in one face's texts: no pair may
// shape differently from its two characters alone (a required ligature, a contextual form).
TEST(SimpleRuns, EveryPairOfSimpleCharactersDrawsAsInALayout) {
    std::u16string set;
    for (char16_t c = 0x20; c < 0x7F; ++c) set += c;
    for (char16_t c = 0xA0; c < 0x180; ++c)
        if (c != 0xAD) set += c;
    set += u"\u0192\u02c6\u02dc\u2013\u2014\u2018\u2019\u201a\u201c\u201d\u201e\u2020\u2021\u2022\u2026\u2030\u2039\u203a\u20ac\u2122";
    for (const char* face : {"Arial", "Times New Roman", "Courier New"}) {
        FontEngine fonts;
        const RealizedFont& font = fonts.Resolve(Face(face, -12));
        for (const char16_t first : set) {
            std::u16string pairs;
            for (const char16_t second : set) {
                pairs += first;
                pairs += second;
            }
            const ShapedText fast = fonts.Shape(pairs, font);
            const ShapedText layout = fonts.ShapeWithLayout(pairs, font);
            ASSERT_TRUE(fast.IsSimpleRun()) << face << " U+" << std::hex << int(first);
            ASSERT_EQ(fast.Width(), layout.Width()) << face << " U+" << std::hex << int(first);
            ASSERT_EQ(fast.Glyphs(), layout.Glyphs()) << face << " U+" << std::hex << int(first);
            const Surface a = Draw(fast, font, fast.Width() + 20, 20, 2, 2);
            const Surface b = Draw(layout, font, fast.Width() + 20, 20, 2, 2);
            int inked = 0;
            ASSERT_EQ(FirstDifference(a.get(), b.get(), inked), "") << face << " U+" << std::hex << int(first);
        }
    }
}

// The glyphs one engine learnt serve later engines, also on other threads; a font of another
// size, weight or slant, or a character the face lacks, must not take them over.
TEST(SimpleRuns, WhatOneEngineLearntServesTheNextAsItsOwnLayoutWould) {
    const std::u16string texts[] = {u"Flow Q [m\u00b3/h] 0.25", u"snow \u2603 man", u"AV To Wa"};
    {
        FontEngine first;
        const RealizedFont& font = first.Resolve(Face("Arial", -11));
        for (const auto& text : texts) (void)first.Shape(text, font);
    }
    struct Variant {
        int height;
        int weight;
        bool italic;
    };
    std::thread([&] {
        FontEngine next;
        for (const Variant v : {Variant{-11, 400, false}, Variant{-12, 400, false}, Variant{-11, 700, false},
                                Variant{-11, 400, true}}) {
            const RealizedFont& font = next.Resolve(Face("Arial", v.height, {.weight = v.weight, .italic = v.italic}));
            for (const auto& text : texts) {
                const ShapedText fast = next.Shape(text, font);
                const ShapedText layout = next.ShapeWithLayout(text, font);
                EXPECT_EQ(fast.IsSimpleRun(), text != texts[1]) << v.height << " " << v.weight << " " << v.italic;
                EXPECT_EQ(fast.Width(), layout.Width()) << v.height << " " << v.weight << " " << v.italic;
                EXPECT_EQ(fast.Glyphs(), layout.Glyphs()) << v.height << " " << v.weight << " " << v.italic;
            }
        }
    }).join();
}

}  // namespace
}  // namespace platform::testing
