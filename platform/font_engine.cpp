#include "platform/font_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <pango/pangocairo.h>

namespace platform {

namespace {

constexpr double kMaxPpem = 4096;  // larger text would only be clipped away on any target
constexpr size_t kCacheLimit = 64;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        char32_t c = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if ((u >= 0xD800 && u <= 0xDFFF) || u == 0) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string FaceToResolve(const LogFont& font) {
    const std::string_view face = font.FaceName();
    if (face.empty()) {
        switch (font.lfPitchAndFamily & 0xF0) {
            case 0x10: return "Times New Roman";
            case 0x30: return "Courier New";
            default: return "Arial";
        }
    }
    // fontconfig would give these dialog faces another sans face than the one "Arial" gets.
    if (EqualsIgnoreCase(face, "MS Shell Dlg") || EqualsIgnoreCase(face, "MS Shell Dlg 2") ||
        EqualsIgnoreCase(face, "MS Sans Serif"))
        return "Arial";
    return std::string(face);
}

double PixelsPerEm(int32_t height, int unitsPerEm, int winAscent, int winDescent) {
    if (height == 0) {
        LogFont gui;
        height = GetDefaultGuiFont(gui) && gui.lfHeight != 0 ? gui.lfHeight : -11;
    }
    if (height < 0) return std::min(-static_cast<double>(height), kMaxPpem);
    const int cell = winAscent + winDescent;
    if (cell <= 0 || unitsPerEm <= 0) return std::min(static_cast<double>(height), kMaxPpem);
    return std::min(static_cast<double>(height) * unitsPerEm / cell, kMaxPpem);
}

// ---- ShapedText --------------------------------------------------------------------------------

ShapedText::ShapedText(ShapedText&& other) noexcept
    : m_layout(std::exchange(other.m_layout, nullptr)), m_width(other.m_width) {}

ShapedText& ShapedText::operator=(ShapedText&& other) noexcept {
    if (this != &other) {
        if (m_layout) g_object_unref(m_layout);
        m_layout = std::exchange(other.m_layout, nullptr);
        m_width = other.m_width;
    }
    return *this;
}

ShapedText::~ShapedText() {
    if (m_layout) g_object_unref(m_layout);
}

void ShapedText::Draw(cairo_t* cr) const {
    if (m_layout == nullptr) return;
    PangoLayoutLine* line = pango_layout_get_line_readonly(m_layout, 0);
    if (line == nullptr) return;
    int x = 0;  // Pango units
    for (GSList* node = line->runs; node != nullptr; node = node->next) {
        auto* run = static_cast<PangoGlyphItem*>(node->data);
        cairo_move_to(cr, static_cast<double>(x) / PANGO_SCALE, 0);
        pango_cairo_show_glyph_string(cr, run->item->analysis.font, run->glyphs);
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) x += run->glyphs->glyphs[i].geometry.width;
    }
}

// ---- FontEngine --------------------------------------------------------------------------------

FontEngine::FontEngine() {
    // The thread's own font map: Pango font maps must not be shared between threads.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    m_context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(m_context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(m_context, FALSE);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) m_freetype = library;
}

FontEngine::~FontEngine() {
    for (auto& font : m_cache) pango_font_description_free(font->description);
    if (m_context) g_object_unref(m_context);
    if (m_freetype) FT_Done_FreeType(static_cast<FT_Library>(m_freetype));
}

std::unique_ptr<RealizedFont> FontEngine::Realize(const LogFont& logFont) {
    auto font = std::make_unique<RealizedFont>();
    font->logFont = logFont;
    const int weight = logFont.lfWeight <= 0 ? 400 : std::min(logFont.lfWeight, 1000);
    const std::string face = FaceToResolve(logFont);

    int unitsPerEm = 2048, winAscent = 1854, winDescent = 434;  // Liberation Sans, if nothing else
    int underlinePos = -217, underlineThick = 150, strikePos = 530, strikeSize = 102;
    font->family = face;
    if (FcPattern* pattern = FcPatternCreate()) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
        FcPatternAddInteger(pattern, FC_SLANT, logFont.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* file = nullptr;
            FcChar8* family = nullptr;
            int index = 0;
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
                font->family = reinterpret_cast<const char*>(family);
            FT_Face ftFace = nullptr;
            if (m_freetype && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                FT_New_Face(static_cast<FT_Library>(m_freetype), reinterpret_cast<const char*>(file), index, &ftFace) == 0) {
                if (ftFace->units_per_EM > 0) unitsPerEm = ftFace->units_per_EM;
                auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2));
                if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
                    winAscent = os2->usWinAscent;
                    winDescent = os2->usWinDescent;
                    strikePos = os2->yStrikeoutPosition;
                    strikeSize = os2->yStrikeoutSize;
                } else {
                    winAscent = ftFace->ascender;
                    winDescent = -ftFace->descender;
                    strikePos = unitsPerEm / 4;
                    strikeSize = unitsPerEm / 20;
                }
                if (ftFace->underline_thickness > 0) {
                    underlinePos = ftFace->underline_position;
                    underlineThick = ftFace->underline_thickness;
                }
                FT_Done_Face(ftFace);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }

    const double ppem = std::max(PixelsPerEm(logFont.lfHeight, unitsPerEm, winAscent, winDescent), 1.0);
    const double scale = ppem / unitsPerEm;
    font->ppem = ppem;
    font->ascent = static_cast<int>(std::lround(winAscent * scale));
    font->descent = static_cast<int>(std::lround(winDescent * scale));
    font->underlineThickness = std::max(1.0, std::round(underlineThick * scale));
    font->underlineOffset = std::max(1.0, std::round(-underlinePos * scale));
    font->strikeThickness = std::max(1.0, std::round(strikeSize * scale));
    font->strikeOffset = std::round(strikePos * scale) - font->strikeThickness / 2;

    font->description = pango_font_description_new();
    pango_font_description_set_family(font->description, font->family.c_str());
    pango_font_description_set_weight(font->description, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
    pango_font_description_set_style(font->description, logFont.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(font->description, ppem * PANGO_SCALE);
    return font;
}

const RealizedFont& FontEngine::Resolve(const LogFont& logFont) {
    for (const auto& font : m_cache)
        if (font->logFont == logFont) return *font;
    if (m_cache.size() >= kCacheLimit) {
        for (auto& font : m_cache) pango_font_description_free(font->description);
        m_cache.clear();
    }
    m_cache.push_back(Realize(logFont));
    return *m_cache.back();
}

ShapedText FontEngine::Shape(std::u16string_view text, const RealizedFont& font) {
    ShapedText shaped;
    if (text.empty() || m_context == nullptr) return shaped;
    const std::string utf8 = ToUtf8(text);
    shaped.m_layout = pango_layout_new(m_context);
    pango_layout_set_font_description(shaped.m_layout, font.description);
    pango_layout_set_single_paragraph_mode(shaped.m_layout, TRUE);
    PangoAttrList* attributes = pango_attr_list_new();
    // Device-context text output applies neither kerning nor ligatures.
    pango_attr_list_insert(attributes, pango_attr_font_features_new("kern 0, liga 0, clig 0, dlig 0, calt 0"));
    pango_layout_set_attributes(shaped.m_layout, attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_text(shaped.m_layout, utf8.data(), static_cast<int>(std::min<size_t>(utf8.size(), INT32_MAX)));

    // Whole-pixel advances, as the platform's text output has them.
    int64_t width = 0;
    if (PangoLayoutLine* line = pango_layout_get_line_readonly(shaped.m_layout, 0)) {
        for (GSList* node = line->runs; node != nullptr; node = node->next) {
            auto* run = static_cast<PangoGlyphItem*>(node->data);
            for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
                PangoGlyphGeometry& g = run->glyphs->glyphs[i].geometry;
                g.width = PANGO_UNITS_ROUND(g.width);
                g.x_offset = PANGO_UNITS_ROUND(g.x_offset);
                width += g.width;
            }
        }
    }
    shaped.m_width = static_cast<int>(std::clamp<int64_t>(width / PANGO_SCALE, 0, INT32_MAX));
    return shaped;
}

Size FontEngine::Extent(std::u16string_view text, const LogFont& logFont) {
    const RealizedFont& font = Resolve(logFont);
    return Size{text.empty() ? 0 : Shape(text, font).Width(), font.CellHeight()};
}

}  // namespace platform
