// Logical fonts made real on Linux: faces through fontconfig, cell metrics from the face's OS/2
// table through FreeType, shaping and rendering through Pango.
//
// Text is shaped once per call into a run whose glyph advances are whole pixels, with kerning and
// ligatures off; the same run gives the extent and is drawn, so a text is drawn exactly as wide as
// it measures. Characters the face lacks come from fallback faces.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw_types.h"
#include "platform/gdi_font.h"

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace platform {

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
    PangoFontDescription* description = nullptr;  // owned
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
    // Draws the run with its baseline's left end at the current user-space origin of `cr`.
    void Draw(cairo_t* cr) const;

private:
    friend class FontEngine;
    PangoLayout* m_layout = nullptr;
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
    Size Extent(std::u16string_view text, const LogFont& font);

private:
    std::unique_ptr<RealizedFont> Realize(const LogFont& font);

    PangoContext* m_context = nullptr;
    void* m_freetype = nullptr;  // FT_Library
    std::vector<std::unique_ptr<RealizedFont>> m_cache;
};

}  // namespace platform
