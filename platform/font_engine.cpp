#include "platform/font_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <variant>

#include <clocale>

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/files/whole_file.h"
#include "platform/font_cache_file.h"
#include "platform/metafile_reader/metafile_parser.h"
#include "platform/text_layout.h"

namespace platform {

namespace {

constexpr double kMaxPpem = 4096;  // larger text would only be clipped away on any target
constexpr int kPangoScale = 1024;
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
    void* font = nullptr;                   // Pango's, once a character needed it
    cairo_scaled_font_t* scaled = nullptr;  // what the glyphs are drawn with; null: nothing is simple
    Entries entries{};

    SimpleGlyphs() = default;
    SimpleGlyphs(const SimpleGlyphs&) = delete;
    SimpleGlyphs& operator=(const SimpleGlyphs&) = delete;
    ~SimpleGlyphs() {
        if (font) TextLayout()->release(font);
        if (scaled) cairo_scaled_font_destroy(scaled);
    }
};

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
      m_scaled(std::exchange(other.m_scaled, nullptr)),
      m_glyphs(std::move(other.m_glyphs)),
      m_width(other.m_width) {}

ShapedText& ShapedText::operator=(ShapedText&& other) noexcept {
    if (this != &other) {
        if (m_layout) TextLayout()->release(m_layout);
        if (m_scaled) cairo_scaled_font_destroy(m_scaled);
        m_layout = std::exchange(other.m_layout, nullptr);
        m_scaled = std::exchange(other.m_scaled, nullptr);
        m_glyphs = std::move(other.m_glyphs);
        m_width = other.m_width;
    }
    return *this;
}

ShapedText::~ShapedText() {
    if (m_layout) TextLayout()->release(m_layout);
    if (m_scaled) cairo_scaled_font_destroy(m_scaled);
}

void ShapedText::Draw(cairo_t* cr) const {
    if (m_scaled != nullptr) {
        // What Pango's renderer does with a glyph string: the font's scaled font and the glyphs
        // at their positions, in a saved state.
        if (cairo_scaled_font_status(m_scaled) != CAIRO_STATUS_SUCCESS) return;
        constexpr size_t kOnStack = 64;
        std::array<cairo_glyph_t, kOnStack> onStack;
        std::vector<cairo_glyph_t> onHeap(m_glyphs.size() > kOnStack ? m_glyphs.size() : 0);
        cairo_glyph_t* glyphs = onHeap.empty() ? onStack.data() : onHeap.data();
        for (size_t i = 0; i < m_glyphs.size(); ++i) glyphs[i] = {m_glyphs[i].index, m_glyphs[i].x, m_glyphs[i].y};
        cairo_save(cr);
        cairo_set_scaled_font(cr, m_scaled);
        cairo_show_glyphs(cr, glyphs, static_cast<int>(m_glyphs.size()));
        cairo_restore(cr);
        return;
    }
    if (m_layout != nullptr) TextLayout()->draw_layout(m_layout, cr);
}

std::span<const ShapedText::Glyph> ShapedText::SimpleRunGlyphs() const {
    if (m_scaled == nullptr) return {};
    return m_glyphs;
}

cairo_scaled_font_t* ShapedText::ScaledFont() const { return m_scaled; }

std::vector<ShapedText::Glyph> ShapedText::Glyphs() const {
    if (m_scaled != nullptr || m_layout == nullptr) return m_glyphs;
    const TulvarTextLayoutApi* layout = TextLayout();
    std::vector<TulvarLayoutGlyph> laid(layout->layout_glyphs(m_layout, nullptr, 0));
    laid.resize(layout->layout_glyphs(m_layout, laid.data(), laid.size()));
    std::vector<Glyph> glyphs;
    glyphs.reserve(laid.size());
    int x = 0;  // Pango units, as the renderer counts them
    for (const TulvarLayoutGlyph& g : laid) {
        glyphs.push_back(Glyph{g.index, static_cast<double>(x + g.xOffset) / kPangoScale,
                               static_cast<double>(g.yOffset) / kPangoScale});
        x += g.width;
    }
    return glyphs;
}

namespace {

// What fontconfig and the face's own tables say about a face asked for by name, weight and slant.
// A match and a face load cost about half a millisecond and give the same answer to every engine,
// so the process keeps each answer: targets and threads come and go, the installed fonts do not.
struct FaceMatch {
    std::string family;
    std::string file;  // the face's, empty when none was found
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
            found.file = reinterpret_cast<const char*>(file);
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

using FaceKey = std::tuple<std::string, int, bool>;

// A face's description as Cairo makes a face of it, without what Cairo does not read and a file
// need not repeat (the characters and languages it covers).
std::string RenderPattern(void* font) {
    const FcPattern* own = TextLayout()->font_pattern(font);
    FcPattern* pattern = own ? FcPatternDuplicate(own) : nullptr;
    if (pattern == nullptr) return {};
    FcPatternDel(pattern, FC_CHARSET);
    FcPatternDel(pattern, FC_LANG);
    std::string text;
    if (FcChar8* name = FcNameUnparse(pattern)) {
        text = reinterpret_cast<const char*>(name);
        FcStrFree(name);
    }
    FcPatternDestroy(pattern);
    return text;
}

std::string PatternFile(const std::string& description) {
    std::string file;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(description.c_str()))) {
        FcChar8* value = nullptr;
        if (FcPatternGetString(pattern, FC_FILE, 0, &value) == FcResultMatch) file = reinterpret_cast<const char*>(value);
        FcPatternDestroy(pattern);
    }
    return file;
}

// Pango's Cairo font made again from what a font answer keeps; null when it cannot be.
cairo_scaled_font_t* ScaledFontOf(const font_cache::FontAnswer& answer) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(answer.pattern.c_str()));
    if (pattern == nullptr) return nullptr;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    const auto& m = answer.fontMatrix;
    const auto& c = answer.ctm;
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init(&fontMatrix, m[0], m[1], m[2], m[3], m[4], m[5]);
    cairo_matrix_init(&ctm, c[0], c[1], c[2], c[3], c[4], c[5]);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, static_cast<cairo_antialias_t>(answer.options[0]));
    cairo_font_options_set_subpixel_order(options, static_cast<cairo_subpixel_order_t>(answer.options[1]));
    cairo_font_options_set_hint_style(options, static_cast<cairo_hint_style_t>(answer.options[2]));
    cairo_font_options_set_hint_metrics(options, static_cast<cairo_hint_metrics_t>(answer.options[3]));
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        return nullptr;
    }
    return scaled;
}

// What Pango takes its default language from.
std::string DefaultLanguage() {
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    return locale ? locale : "";
}

// What the process's engines learnt about faces and fonts, shared by every engine and thread: a
// character's glyph in a face at a size is the same for all of them. Starts from what earlier
// processes learnt (font_cache_file.h) and keeps what this one adds for later ones.
class LearntFonts {
public:
    LearntFonts() {
        const std::string environment = font_cache::Environment(DefaultLanguage());
        const std::string path = font_cache::DefaultPath(environment);
        if (path.empty()) return;
        const auto read = metafile_reader::ReadFile(path, kMostFileBytes);
        const auto* bytes = std::get_if<std::vector<uint8_t>>(&read);
        if (bytes == nullptr) return;
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        const auto answers = font_cache::Parse(text, environment);
        if (!answers) return;
        for (const font_cache::FaceAnswer& a : answers->faces) {
            // Sizes are divided by these: what a damaged file holds in their place is matched again.
            if (a.metrics[0] <= 0 || a.metrics[1] + a.metrics[2] <= 0 || m_faces.size() >= kLimit) continue;
            FaceMatch match;
            match.family = a.family;
            match.file = a.file;
            std::tie(match.unitsPerEm, match.winAscent, match.winDescent, match.underlinePos, match.underlineThick,
                     match.strikePos, match.strikeSize) =
                std::tuple(a.metrics[0], a.metrics[1], a.metrics[2], a.metrics[3], a.metrics[4], a.metrics[5],
                           a.metrics[6]);
            m_faces.emplace(FaceKey{a.face, a.weight, a.italic}, std::move(match));
        }
        for (const font_cache::FontAnswer& a : answers->fonts) {
            if (m_fonts.size() >= kLimit) break;
            Font& font = m_fonts[SimpleGlyphs::Key{a.family, a.weight, a.italic, a.ppem}];
            for (const font_cache::FontAnswer::Glyph& g : a.glyphs) {
                if (g.slot >= kSimpleSlots) continue;
                font.entries[g.slot] = {g.simple ? SimpleGlyphs::Entry::Simple : SimpleGlyphs::Entry::Other, g.index,
                                        g.width, g.xOffset, g.yOffset};
            }
            font.render = a;
            font.render->glyphs.clear();
        }
    }

    LearntFonts(const LearntFonts&) = delete;
    LearntFonts& operator=(const LearntFonts&) = delete;

    std::optional<FaceMatch> Face(const FaceKey& key) {
        const std::lock_guard lock(m_mutex);
        if (const auto at = m_faces.find(key); at != m_faces.end()) return at->second;
        return std::nullopt;
    }

    // Matched under the lock: the FreeType library and its faces are not for two threads at once.
    FaceMatch MatchAndKeep(const FaceKey& key) {
        const std::lock_guard lock(m_mutex);
        if (const auto at = m_faces.find(key); at != m_faces.end()) return at->second;
        if (m_freetype == nullptr && FT_Init_FreeType(&m_freetype) != 0) m_freetype = nullptr;
        FaceMatch found = MatchFaceUncached(std::get<0>(key), std::get<1>(key), std::get<2>(key), m_freetype);
        // Requests name faces freely; past the limit a face is matched each time it is realized.
        if (m_faces.size() < kLimit) {
            m_faces.emplace(key, found);
            m_changed = true;
        }
        return found;
    }

    // The Cairo font of a font an earlier process loaded, referenced for the caller, with what
    // its characters were found to be; null when none did or it cannot be made.
    cairo_scaled_font_t* KnownFont(const SimpleGlyphs::Key& key, SimpleGlyphs::Entries& entries) {
        const std::lock_guard lock(m_mutex);
        const auto at = m_fonts.find(key);
        if (at == m_fonts.end() || !at->second.render) return nullptr;
        Font& font = at->second;
        if (font.scaled == nullptr) {
            font.scaled = ScaledFontOf(*font.render);
            if (font.scaled == nullptr) {
                font.render.reset();  // Pango makes it, and a later process learns it again
                return nullptr;
            }
        }
        entries = font.entries;
        font.used = true;
        return cairo_scaled_font_reference(font.scaled);
    }

    // Pango's font for the key: how to make its Cairo font again, and what is known of its glyphs.
    void KeepFont(const SimpleGlyphs::Key& key, void* pango, SimpleGlyphs::Entries& entries) {
        const std::lock_guard lock(m_mutex);
        Font* const kept = FontFor(key);
        if (kept == nullptr) return;
        Font& font = *kept;
        entries = font.entries;
        font.used = true;
        if (font.render) return;
        cairo_scaled_font_t* scaled = TextLayout()->scaled_font(pango);
        font_cache::FontAnswer answer;
        answer.pattern = RenderPattern(pango);
        if (scaled == nullptr || answer.pattern.empty()) return;
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_scaled_font_get_font_options(scaled, options);
        const bool plain = cairo_font_options_get_variations(options) == nullptr;
        answer.options = {cairo_font_options_get_antialias(options), cairo_font_options_get_subpixel_order(options),
                          cairo_font_options_get_hint_style(options), cairo_font_options_get_hint_metrics(options)};
        cairo_font_options_destroy(options);
        if (!plain) return;  // variations Pango asked for would not be made again
        cairo_matrix_t m, c;
        cairo_scaled_font_get_font_matrix(scaled, &m);
        cairo_scaled_font_get_ctm(scaled, &c);
        answer.fontMatrix = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
        answer.ctm = {c.xx, c.yx, c.xy, c.yy, c.x0, c.y0};
        std::tie(answer.family, answer.weight, answer.italic, answer.ppem) = key;
        answer.file = PatternFile(answer.pattern);
        font.render = std::move(answer);
        m_changed = true;
    }

    void Keep(const SimpleGlyphs::Key& key, size_t slot, const SimpleGlyphs::Entry& entry) {
        const std::lock_guard lock(m_mutex);
        Font* const font = FontFor(key);
        if (font == nullptr) return;
        font->entries[slot] = entry;
        m_changed = true;
    }

    // Writes what was learnt for later processes. Only a process that loaded fontconfig's
    // configuration learns anything, and the file names that configuration's files and folders.
    void Save() {
        const std::lock_guard lock(m_mutex);
        if (!m_changed) return;
        m_changed = false;  // one try: a folder that cannot be written stays so
        font_cache::Answers answers;
        std::set<std::string> paths;
        for (const auto& [key, match] : m_faces) {
            answers.faces.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), match.family, match.file,
                                     {match.unitsPerEm, match.winAscent, match.winDescent, match.underlinePos,
                                      match.underlineThick, match.strikePos, match.strikeSize}});
            if (!match.file.empty()) paths.insert(match.file);
        }
        // Every process reads the whole file: it keeps the fonts this process used, then others,
        // up to a bound that one catalogue's faces and sizes stay well within.
        std::vector<const Font*> kept;
        for (const bool used : {true, false})
            for (const auto& [key, font] : m_fonts)
                if (font.render && font.used == used && kept.size() < kFileFontLimit) kept.push_back(&font);
        for (const Font* font : kept) {
            font_cache::FontAnswer answer = *font->render;
            for (size_t slot = 0; slot < font->entries.size(); ++slot) {
                const SimpleGlyphs::Entry& e = font->entries[slot];
                if (e.state == SimpleGlyphs::Entry::Unknown) continue;
                answer.glyphs.push_back({static_cast<uint16_t>(slot), e.state == SimpleGlyphs::Entry::Simple,
                                         static_cast<uint32_t>(e.glyph), e.width, e.xOffset, e.yOffset});
            }
            if (!answer.file.empty()) paths.insert(answer.file);
            answers.fonts.push_back(std::move(answer));
        }
        AddConfigurationPaths(paths);
        // A process that learnt has the module loaded: what it laid out with is part of the answers.
        for (std::string_view files = TextLayout()->library_files(); !files.empty();) {
            const size_t end = std::min(files.find('\n'), files.size());
            if (end > 0) paths.insert(std::string(files.substr(0, end)));
            files.remove_prefix(std::min(end + 1, files.size()));
        }
        const std::string environment = font_cache::Environment(DefaultLanguage());
        const std::string path = font_cache::DefaultPath(environment);
        if (path.empty()) return;
        const std::string text =
            font_cache::Serialize(environment, std::vector<std::string>(paths.begin(), paths.end()), answers);
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (WriteWholeFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
            font_cache::RemoveOldAnswerFiles(path, kAnswerFilesKept);
    }

private:
    struct Font {
        std::optional<font_cache::FontAnswer> render;  // how to make its Cairo font; glyphs empty
        SimpleGlyphs::Entries entries{};
        cairo_scaled_font_t* scaled = nullptr;  // made from `render` on first need
        bool used = false;                      // by this process
    };

    // Everything of fontconfig's configuration whose change could change an answer: its files
    // and the folders they lie in (a file added there), the font folders it read, and where a
    // user's configuration would be.
    static void AddConfigurationPaths(std::set<std::string>& paths) {
        FcConfig* config = FcConfigGetCurrent();
        auto add = [&paths](FcStrList* list, bool withFolder) {
            if (list == nullptr) return;
            while (FcChar8* name = FcStrListNext(list)) {
                const std::string path = reinterpret_cast<const char*>(name);
                paths.insert(path);
                if (withFolder) paths.insert(std::filesystem::path(path).parent_path().string());
            }
            FcStrListDone(list);
        };
        add(FcConfigGetConfigFiles(config), true);
        add(FcConfigGetConfigDirs(config), false);
        add(FcConfigGetFontDirs(config), false);
        for (std::string& path : font_cache::UserConfigurationPaths()) paths.insert(std::move(path));
    }

    // The key's entry, added when there is room: requests ask for sizes freely, and past the
    // limit a font learns its glyphs for itself. Under the lock.
    Font* FontFor(const SimpleGlyphs::Key& key) {
        auto at = m_fonts.find(key);
        if (at == m_fonts.end()) {
            if (m_fonts.size() >= kLimit) return nullptr;
            at = m_fonts.emplace(key, Font{}).first;
        }
        return &at->second;
    }

    static constexpr size_t kLimit = 256;
    static constexpr size_t kFileFontLimit = 64;
    static constexpr uint64_t kMostFileBytes = uint64_t{4} << 20;
    // Answer files of other environments (installations, library upgrades) left in the folder.
    static constexpr size_t kAnswerFilesKept = 8;
    std::mutex m_mutex;
    FT_Library m_freetype = nullptr;
    std::map<FaceKey, FaceMatch> m_faces;
    std::map<SimpleGlyphs::Key, Font> m_fonts;
    bool m_changed = false;
};

// Never destroyed: its Cairo fonts would be released after Cairo's own state was torn down at
// exit, and every engine that could still use them is gone by then anyway.
LearntFonts& ProcessFonts() {
    static LearntFonts* const fonts = new LearntFonts;
    return *fonts;
}

}  // namespace

// ---- FontEngine --------------------------------------------------------------------------------

FontEngine::FontEngine() = default;

FontEngine::~FontEngine() {
    if (m_context) {
        TextLayout()->release(m_context);
        ProcessFonts().Save();
    }
}

void* FontEngine::Context() {
    if (m_context) return m_context;
    if (const TulvarTextLayoutApi* layout = TextLayout()) m_context = layout->new_context();
    return m_context;
}

std::unique_ptr<RealizedFont> FontEngine::Realize(const LogFont& logFont) {
    auto font = std::make_unique<RealizedFont>();
    font->logFont = logFont;
    const int weight = logFont.lfWeight <= 0 ? 400 : std::min(logFont.lfWeight, 1000);
    const bool italic = logFont.lfItalic != 0;
    const FaceKey faceKey{FaceToResolve(logFont), weight, italic};
    std::optional<FaceMatch> known = ProcessFonts().Face(faceKey);
    if (!known) {
        (void)Context();  // fontconfig's configuration loaded once, by Pango
        known = ProcessFonts().MatchAndKeep(faceKey);
    }
    const FaceMatch& face = *known;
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
    font->weight = std::clamp(weight, 100, 1000);
    font->italic = italic;
    font->simpleGlyphs->key = SimpleGlyphs::Key{font->family, font->weight, italic, ppem};
    return font;
}

const RealizedFont& FontEngine::Resolve(const LogFont& logFont) {
    for (const auto& font : m_cache)
        if (font->logFont == logFont) return *font;
    if (m_cache.size() >= kCacheLimit) m_cache.clear();
    m_cache.push_back(Realize(logFont));
    return *m_cache.back();
}

bool FontEngine::LoadPangoFont(SimpleGlyphs& table, const RealizedFont& font) {
    if (table.font) return true;
    void* context = Context();
    if (context == nullptr) return false;
    const TulvarTextLayoutApi* layout = TextLayout();
    table.font = layout->load_font(context, font.family.c_str(), font.weight, font.italic, font.ppem);
    if (table.font == nullptr) return false;
    if (table.scaled == nullptr) {
        cairo_scaled_font_t* scaled = layout->scaled_font(table.font);
        if (scaled == nullptr || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) return false;
        table.scaled = cairo_scaled_font_reference(scaled);
        ProcessFonts().KeepFont(table.key, table.font, table.entries);
    }
    return true;
}

bool FontEngine::ShapeSimple(std::u16string_view text, const RealizedFont& font, ShapedText& shaped) {
    SimpleGlyphs& table = *font.simpleGlyphs;
    if (!table.loaded) {
        table.loaded = true;
        table.scaled = ProcessFonts().KnownFont(table.key, table.entries);
        if (table.scaled == nullptr) (void)LoadPangoFont(table, font);
    }
    if (table.scaled == nullptr) return false;
    shaped.m_glyphs.reserve(text.size());
    int64_t x = 0;  // Pango units
    for (const char16_t c : text) {
        const int slot = SimpleSlot(c);
        if (slot < 0) return false;
        SimpleGlyphs::Entry& entry = table.entries[static_cast<size_t>(slot)];
        if (entry.state == SimpleGlyphs::Entry::Unknown) {
            if (!LoadPangoFont(table, font)) return false;
            // Simple when Pango gives the character alone one glyph of the face itself, left to right.
            entry.state = SimpleGlyphs::Entry::Other;
            const ShapedText alone = ShapeWithLayout(std::u16string_view(&c, 1), font);
            TulvarLayoutGlyph g{};
            if (alone.m_layout && TextLayout()->single_glyph(alone.m_layout, table.font, &g))
                entry = {SimpleGlyphs::Entry::Simple, g.index, g.width, g.xOffset, g.yOffset};
            ProcessFonts().Keep(table.key, static_cast<size_t>(slot), entry);
        }
        if (entry.state != SimpleGlyphs::Entry::Simple) return false;
        shaped.m_glyphs.push_back(ShapedText::Glyph{entry.glyph, static_cast<double>(x + entry.xOffset) / kPangoScale,
                                                static_cast<double>(entry.yOffset) / kPangoScale});
        x += entry.width;
    }
    shaped.m_scaled = cairo_scaled_font_reference(table.scaled);
    shaped.m_width = static_cast<int>(std::clamp<int64_t>(x / kPangoScale, 0, INT32_MAX));
    return true;
}

ShapedText FontEngine::Shape(std::u16string_view text, const RealizedFont& font) {
    if (text.empty()) return ShapedText();
    ShapedText simple;
    if (ShapeSimple(text, font, simple)) return simple;
    return ShapeWithLayout(text, font);
}

ShapedText FontEngine::ShapeWithLayout(std::u16string_view text, const RealizedFont& font) {
    ShapedText shaped;
    void* context = text.empty() ? nullptr : Context();
    if (context == nullptr) return shaped;
    const std::string utf8 = ToUtf8(text);
    int64_t width = 0;  // Pango units
    shaped.m_layout = TextLayout()->new_layout(context, font.family.c_str(), font.weight, font.italic, font.ppem,
                                               utf8.data(), static_cast<int>(std::min<size_t>(utf8.size(), INT32_MAX)),
                                               &width);
    shaped.m_width = static_cast<int>(std::clamp<int64_t>(width / kPangoScale, 0, INT32_MAX));
    return shaped;
}

Size FontEngine::Extent(std::u16string_view text, const LogFont& logFont) {
    const RealizedFont& font = Resolve(logFont);
    return Size{text.empty() ? 0 : Shape(text, font).Width(), font.CellHeight()};
}

}  // namespace platform
