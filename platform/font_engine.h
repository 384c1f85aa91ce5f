// Logical fonts made real on Linux: faces through fontconfig, cell metrics from the face's OS/2
// table through FreeType, shaping and rendering through Pango.
//
// Text is shaped once per call into a run whose glyph advances are whole pixels, with kerning and
// ligatures off; the same run gives the extent and is drawn, so a text is drawn exactly as wide as
// it measures. Characters the face lacks come from fallback faces.
//
// Most chart texts are short Latin labels. Without kerning and ligatures such a text shapes to
// the glyphs of its characters one after the other, so a text made only of characters of a small
// left-to-right set, each of which the face has, is put together from a per-font table of each
// character's glyph as Pango shaped it alone, and drawn with the same Cairo font Pango would use.
// The process keeps those tables for every engine and thread, so each character of a face and
// size is shaped alone once, and keeps them with its face matches for later processes
// (font_cache_file.h), which then draw such texts without fontconfig's configuration or Pango.
// Anything else goes through a Pango layout, in a module loaded on first need (text_layout_abi.h).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw_types.h"
#include "platform/gdi_font.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace platform {

struct SimpleGlyphs;

// The face a logical font resolves to, with its metrics in pixels.
struct RealizedFont {
    LogFont logFont;
    std::string family;  // as fontconfig matched it
    double ppem = 0;
    int ascent = 0;
    int descent = 0;
    double underlineOffset = 0;  // below the baseline, to the stroke's centre
    double underlineThickness = 1;
    double strikeOffset = 0;     // above the baseline, to the stroke's centre
    double strikeThickness = 1;
    int weight = 400;  // 100 to 1000
    bool italic = false;
    std::shared_ptr<SimpleGlyphs> simpleGlyphs;  // filled as texts are shaped
    int CellHeight() const { return ascent + descent; }
};

// The face name a logical font asks fontconfig for: the platform's dialog faces become "Arial",
// an empty face is chosen by pitch and family.
std::string FaceToResolve(const LogFont& font);

// ppem of a logical height: -height for a negative height, height × unitsPerEm / (winAscent +
// winDescent) for a positive one; 0 stands for the default GUI font's height.
double PixelsPerEm(int32_t height, int unitsPerEm, int winAscent, int winDescent);

// UTF-16 to UTF-8; unpaired surrogates and NUL become U+FFFD.
std::string ToUtf8(std::u16string_view text);

class ShapedText {
public:
    ShapedText() = default;
    ShapedText(ShapedText&& other) noexcept;
    ShapedText& operator=(ShapedText&& other) noexcept;
    ShapedText(const ShapedText&) = delete;
    ShapedText& operator=(const ShapedText&) = delete;
    ~ShapedText();

    int Width() const { return m_width; }
    // True when the text was put together from the font's table of simple glyphs.
    bool IsSimpleRun() const { return m_scaled != nullptr; }
    // Draws the run with its baseline's left end at the current user-space origin of `cr`.
    void Draw(cairo_t* cr) const;

    struct Glyph {
        unsigned long index;
        double x, y;  // from the run's origin
        bool operator==(const Glyph&) const = default;
    };
    // The glyphs that Draw sets, wherever they came from.
    std::vector<Glyph> Glyphs() const;
    // A simple run's glyphs and the Cairo font they are drawn with (owned by the run); none
    // and null for a run of a layout.
    std::span<const Glyph> SimpleRunGlyphs() const;
    cairo_scaled_font_t* ScaledFont() const;

private:
    friend class FontEngine;
    void* m_layout = nullptr;  // Pango's, through the text layout module
    cairo_scaled_font_t* m_scaled = nullptr;  // a simple run: referenced, with its glyphs below
    std::vector<Glyph> m_glyphs;
    int m_width = 0;
};

class FontEngine {
public:
    FontEngine();
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // Never fails: a face that cannot be had falls back to fontconfig's default.
    const RealizedFont& Resolve(const LogFont& font);
    ShapedText Shape(std::u16string_view text, const RealizedFont& font);
    // Always through a Pango layout: the general path of Shape, which a simple run must match.
    ShapedText ShapeWithLayout(std::u16string_view text, const RealizedFont& font);
    Size Extent(std::u16string_view text, const LogFont& font);

private:
    std::unique_ptr<RealizedFont> Realize(const LogFont& font);
    bool ShapeSimple(std::u16string_view text, const RealizedFont& font, ShapedText& shaped);
    // Pango's font for a table, and the table's Cairo font when it has none yet; false without.
    bool LoadPangoFont(SimpleGlyphs& table, const RealizedFont& font);
    // Made on first need: a process whose texts earlier processes have learnt never loads
    // fontconfig's configuration or Pango's font map.
    void* Context();

    void* m_context = nullptr;  // Pango's, through the text layout module
    std::vector<std::unique_ptr<RealizedFont>> m_cache;
};

}  // namespace platform
