#include "platform/font_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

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

// Characters that shape alone as they do in any text of them: printable ASCII, Latin-1 and
// Latin Extended-A (without the soft hyphen, which a layout hides), and the punctuation of the
// ANSI code page. None is right-to-left, a mark or a control.
constexpr char16_t kSimplePunctuation[] = {0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019,
                                           0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022,
                                           0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122};
constexpr int kAsciiSlots = 0x7F - 0x20;
constexpr int kLatinSlots = 0x180 - 0xA0;
constexpr int kSimpleSlots = kAsciiSlots + kLatinSlots + static_cast<int>(std::size(kSimplePunctuation));

int SimpleSlot(char16_t c) {
    if (c >= 0x20 && c < 0x7F) return c - 0x20;
    if (c >= 0xA0 && c < 0x180) return c == 0xAD ? -1 : kAsciiSlots + (c - 0xA0);
    const auto* end = std::end(kSimplePunctuation);
    const auto* at = std::lower_bound(std::begin(kSimplePunctuation), end, c);
    return at != end && *at == c ? kAsciiSlots + kLatinSlots + static_cast<int>(at - std::begin(kSimplePunctuation)) : -1;
}

}  // namespace

// Each simple character's glyph in a realized font, learnt from Pango the first time it is met.
struct SimpleGlyphs {
    struct Entry {
        enum : uint8_t { Unknown, Simple, Other } state = Unknown;
        unsigned long glyph = 0;
        int width = 0;  // Pango units, whole pixels
        int xOffset = 0;
        int yOffset = 0;
    };
    using Entries = std::array<Entry, kSimpleSlots>;
    // What the entries depend on: the face as fontconfig matched it, weight, slant and size.
    using Key = std::tuple<std::string, int, bool, double>;
    Key key;
    bool loaded = false;
    PangoFont* font = nullptr;  // the face itself, referenced; null: nothing is simple
    Entries entries{};

    SimpleGlyphs() = default;
    SimpleGlyphs(const SimpleGlyphs&) = delete;
    SimpleGlyphs& operator=(const SimpleGlyphs&) = delete;
    ~SimpleGlyphs() {
        if (font) g_object_unref(font);
    }
};

namespace {

// A character's glyph in a face at a size is the same for every engine and thread: the process
// keeps what the engines learnt, so that a new target does not shape each character alone again.
class LearntGlyphs {
public:
    void CopyInto(const SimpleGlyphs::Key& key, SimpleGlyphs::Entries& entries) {
        const std::lock_guard lock(m_mutex);
        if (const auto at = m_tables.find(key); at != m_tables.end()) entries = at->second;
    }

    void Keep(const SimpleGlyphs::Key& key, size_t slot, const SimpleGlyphs::Entry& entry) {
        const std::lock_guard lock(m_mutex);
        auto at = m_tables.find(key);
        // Requests ask for sizes freely; past the limit a font learns its glyphs for itself.
        if (at == m_tables.end()) {
            if (m_tables.size() >= kTableLimit) return;
            at = m_tables.emplace(key, SimpleGlyphs::Entries{}).first;
        }
        at->second[slot] = entry;
    }

private:
    static constexpr size_t kTableLimit = 256;
    std::mutex m_mutex;
    std::map<SimpleGlyphs::Key, SimpleGlyphs::Entries> m_tables;
};

LearntGlyphs& ProcessGlyphs() {
    static LearntGlyphs glyphs;
    return glyphs;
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
    : m_layout(std::exchange(other.m_layout, nullptr)),
      m_font(std::exchange(other.m_font, nullptr)),
      m_glyphs(std::move(other.m_glyphs)),
      m_width(other.m_width) {}

ShapedText& ShapedText::operator=(ShapedText&& other) noexcept {
    if (this != &other) {
        if (m_layout) g_object_unref(m_layout);
        if (m_font) g_object_unref(m_font);
        m_layout = std::exchange(other.m_layout, nullptr);
        m_font = std::exchange(other.m_font, nullptr);
        m_glyphs = std::move(other.m_glyphs);
        m_width = other.m_width;
    }
    return *this;
}

ShapedText::~ShapedText() {
    if (m_layout) g_object_unref(m_layout);
    if (m_font) g_object_unref(m_font);
}

void ShapedText::Draw(cairo_t* cr) const {
    if (m_font != nullptr) {
        // What Pango's renderer does with a glyph string: the font's scaled font and the glyphs
        // at their positions, in a saved state.
        cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(m_font));
        if (scaled == nullptr || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) return;
        constexpr size_t kOnStack = 64;
        std::array<cairo_glyph_t, kOnStack> onStack;
        std::vector<cairo_glyph_t> onHeap(m_glyphs.size() > kOnStack ? m_glyphs.size() : 0);
        cairo_glyph_t* glyphs = onHeap.empty() ? onStack.data() : onHeap.data();
        for (size_t i = 0; i < m_glyphs.size(); ++i) glyphs[i] = {m_glyphs[i].index, m_glyphs[i].x, m_glyphs[i].y};
        cairo_save(cr);
        cairo_set_scaled_font(cr, scaled);
        cairo_show_glyphs(cr, glyphs, static_cast<int>(m_glyphs.size()));
        cairo_restore(cr);
        return;
    }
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

std::span<const ShapedText::Glyph> ShapedText::SimpleRunGlyphs() const {
    if (m_font == nullptr) return {};
    return m_glyphs;
}

cairo_scaled_font_t* ShapedText::ScaledFont() const {
    return m_font ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(m_font)) : nullptr;
}

std::vector<ShapedText::Glyph> ShapedText::Glyphs() const {
    if (m_font != nullptr || m_layout == nullptr) return m_glyphs;
    std::vector<Glyph> glyphs;
    PangoLayoutLine* line = pango_layout_get_line_readonly(m_layout, 0);
    int x = 0;  // Pango units, as the renderer counts them
    for (GSList* node = line ? line->runs : nullptr; node != nullptr; node = node->next) {
        const auto* run = static_cast<PangoGlyphItem*>(node->data);
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& g = run->glyphs->glyphs[i];
            glyphs.push_back(Glyph{g.glyph, static_cast<double>(x + g.geometry.x_offset) / PANGO_SCALE,
                                   static_cast<double>(g.geometry.y_offset) / PANGO_SCALE});
            x += g.geometry.width;
        }
    }
    return glyphs;
}

namespace {

// What fontconfig and the face's own tables say about a face asked for by name, weight and slant.
// A match and a face load cost about half a millisecond and give the same answer to every engine,
// so the process keeps each answer: targets and threads come and go, the installed fonts do not.
struct FaceMatch {
    std::string family;
    int unitsPerEm = 2048, winAscent = 1854, winDescent = 434;  // Liberation Sans, if nothing else
    int underlinePos = -217, underlineThick = 150, strikePos = 530, strikeSize = 102;
};

FaceMatch MatchFaceUncached(const std::string& face, int weight, bool italic, FT_Library freetype) {
    FaceMatch found;
    found.family = face;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return found;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
            found.family = reinterpret_cast<const char*>(family);
        FT_Face ftFace = nullptr;
        if (freetype && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FT_New_Face(freetype, reinterpret_cast<const char*>(file), index, &ftFace) == 0) {
            if (ftFace->units_per_EM > 0) found.unitsPerEm = ftFace->units_per_EM;
            auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2));
            if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
                found.winAscent = os2->usWinAscent;
                found.winDescent = os2->usWinDescent;
                found.strikePos = os2->yStrikeoutPosition;
                found.strikeSize = os2->yStrikeoutSize;
            } else {
                found.winAscent = ftFace->ascender;
                found.winDescent = -ftFace->descender;
                found.strikePos = found.unitsPerEm / 4;
                found.strikeSize = found.unitsPerEm / 20;
            }
            if (ftFace->underline_thickness > 0) {
                found.underlinePos = ftFace->underline_position;
                found.underlineThick = ftFace->underline_thickness;
            }
            FT_Done_Face(ftFace);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

class FaceMatchCache {
public:
    FaceMatchCache() {
        if (FT_Init_FreeType(&m_freetype) != 0) m_freetype = nullptr;
    }
    ~FaceMatchCache() {
        if (m_freetype) FT_Done_FreeType(m_freetype);
    }
    FaceMatchCache(const FaceMatchCache&) = delete;
    FaceMatchCache& operator=(const FaceMatchCache&) = delete;

    FaceMatch Find(const std::string& face, int weight, bool italic) {
        Key key{face, weight, italic};
        const std::lock_guard lock(m_mutex);
        if (const auto at = m_matches.find(key); at != m_matches.end()) return at->second;
        // The library and its faces are not for two threads at once: matched under the lock.
        FaceMatch found = MatchFaceUncached(face, weight, italic, m_freetype);
        // Requests name faces freely; past the limit a face is matched each time it is realized.
        if (m_matches.size() < kFaceMatchLimit) m_matches.emplace(std::move(key), found);
        return found;
    }

private:
    using Key = std::tuple<std::string, int, bool>;
    static constexpr size_t kFaceMatchLimit = 256;
    std::mutex m_mutex;
    FT_Library m_freetype = nullptr;
    std::map<Key, FaceMatch> m_matches;
};

FaceMatch MatchFace(const std::string& face, int weight, bool italic) {
    static FaceMatchCache cache;
    return cache.Find(face, weight, italic);
}

// A new font map starts loading fontconfig's configuration on a thread of Pango's own, and a
// fontconfig call made meanwhile would load a second copy of it (parsing every configuration
// file again). Asking Pango for the configuration waits for its loading to end.
void AwaitFontconfig(PangoFontMap* map) {
    if (PANGO_IS_FC_FONT_MAP(map)) (void)pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(map));
}

}  // namespace

// ---- FontEngine --------------------------------------------------------------------------------

FontEngine::FontEngine() {
    // The thread's own font map: Pango font maps must not be shared between threads.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    AwaitFontconfig(map);
    m_context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(m_context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(m_context, FALSE);
}

FontEngine::~FontEngine() {
    for (auto& font : m_cache) pango_font_description_free(font->description);
    if (m_context) g_object_unref(m_context);
}

std::unique_ptr<RealizedFont> FontEngine::Realize(const LogFont& logFont) {
    auto font = std::make_unique<RealizedFont>();
    font->logFont = logFont;
    const int weight = logFont.lfWeight <= 0 ? 400 : std::min(logFont.lfWeight, 1000);
    const FaceMatch face = MatchFace(FaceToResolve(logFont), weight, logFont.lfItalic != 0);
    font->family = face.family;
    const int unitsPerEm = face.unitsPerEm, winAscent = face.winAscent, winDescent = face.winDescent;
    const int underlinePos = face.underlinePos, underlineThick = face.underlineThick;
    const int strikePos = face.strikePos, strikeSize = face.strikeSize;

    const double ppem = std::max(PixelsPerEm(logFont.lfHeight, unitsPerEm, winAscent, winDescent), 1.0);
    const double scale = ppem / unitsPerEm;
    font->ppem = ppem;
    font->ascent = static_cast<int>(std::lround(winAscent * scale));
    font->descent = static_cast<int>(std::lround(winDescent * scale));
    font->underlineThickness = std::max(1.0, std::round(underlineThick * scale));
    font->underlineOffset = std::max(1.0, std::round(-underlinePos * scale));
    font->strikeThickness = std::max(1.0, std::round(strikeSize * scale));
    font->strikeOffset = std::round(strikePos * scale) - font->strikeThickness / 2;

    font->simpleGlyphs = std::make_shared<SimpleGlyphs>();
    font->simpleGlyphs->key = SimpleGlyphs::Key{font->family, std::clamp(weight, 100, 1000), logFont.lfItalic != 0, ppem};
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

bool FontEngine::ShapeSimple(std::u16string_view text, const RealizedFont& font, ShapedText& shaped) {
    SimpleGlyphs& table = *font.simpleGlyphs;
    if (!table.loaded) {
        table.loaded = true;
        table.font = pango_context_load_font(m_context, font.description);
        if (table.font) ProcessGlyphs().CopyInto(table.key, table.entries);
    }
    if (table.font == nullptr) return false;
    shaped.m_glyphs.reserve(text.size());
    int64_t x = 0;  // Pango units
    for (const char16_t c : text) {
        const int slot = SimpleSlot(c);
        if (slot < 0) return false;
        SimpleGlyphs::Entry& entry = table.entries[static_cast<size_t>(slot)];
        if (entry.state == SimpleGlyphs::Entry::Unknown) {
            // Simple when Pango gives the character alone one glyph of the face itself, left to right.
            entry.state = SimpleGlyphs::Entry::Other;
            const ShapedText alone = ShapeWithLayout(std::u16string_view(&c, 1), font);
            PangoLayoutLine* line = alone.m_layout ? pango_layout_get_line_readonly(alone.m_layout, 0) : nullptr;
            if (line && line->runs && !line->runs->next) {
                auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
                const PangoGlyphInfo& g = run->glyphs->glyphs[0];
                if (run->item->analysis.font == table.font && run->item->analysis.level == 0 &&
                    run->glyphs->num_glyphs == 1 && g.glyph != PANGO_GLYPH_EMPTY &&
                    (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0) {
                    entry = {SimpleGlyphs::Entry::Simple, g.glyph, g.geometry.width, g.geometry.x_offset,
                             g.geometry.y_offset};
                }
            }
            ProcessGlyphs().Keep(table.key, static_cast<size_t>(slot), entry);
        }
        if (entry.state != SimpleGlyphs::Entry::Simple) return false;
        shaped.m_glyphs.push_back(ShapedText::Glyph{entry.glyph, static_cast<double>(x + entry.xOffset) / PANGO_SCALE,
                                                static_cast<double>(entry.yOffset) / PANGO_SCALE});
        x += entry.width;
    }
    shaped.m_font = static_cast<PangoFont*>(g_object_ref(table.font));
    shaped.m_width = static_cast<int>(std::clamp<int64_t>(x / PANGO_SCALE, 0, INT32_MAX));
    return true;
}

ShapedText FontEngine::Shape(std::u16string_view text, const RealizedFont& font) {
    if (text.empty() || m_context == nullptr) return ShapedText();
    ShapedText simple;
    if (ShapeSimple(text, font, simple)) return simple;
    return ShapeWithLayout(text, font);
}

ShapedText FontEngine::ShapeWithLayout(std::u16string_view text, const RealizedFont& font) {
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
