/*
 * Embeds a document's TrueType faces as subset fonts shown by glyph id. FaceFor turns a FreeType
 * face into a small font number, UseGlyph collects the glyphs and texts shown under that number,
 * and Write turns each collection into five PDF objects. Write sees only what was noted before it,
 * so it belongs after the last UseGlyph. Two caches outlive the single document: parsed faces,
 * keyed by identity, and finished fonts, keyed by identity plus glyphs and texts. Finished fonts
 * hold no object numbers, which is what lets another document reuse them.
 */
#include "pdflib/pdf_fonts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <span>
#include <string>

#include "pdflib/bounded_cache.h"
#include "pdflib/pdf_font_cache.h"
#include "pdflib/truetype_face.h"
#include "pdflib/truetype_subset.h"
#include "pdflib/zlib_stream.h"

namespace pdflib {

namespace {

// A ToUnicode entry maps to at most 512 bytes of UTF-16.
constexpr size_t kMaxTextBytes = 256;

// The objects of one font that depend only on its face and its glyphs and their texts, not on the
// document's object numbers.
struct FinishedFont {
    std::string baseFont;           // subset tag + PostScript name
    std::string descriptorEntries;  // all but /Type, /FontName and /FontFile2
    std::string widths;             // the /W array
    std::vector<uint8_t> fontProgram;  // deflated
    size_t fontProgramLength = 0;
    std::vector<uint8_t> toUnicode;  // deflated

    // The amount charged against the cache budget: the struct itself plus the contents of its
    // strings and vectors, counted by size rather than capacity.
    size_t Bytes() const {
        return sizeof *this + baseFont.size() + descriptorEntries.size() + widths.size() +
               fontProgram.size() + toUnicode.size();
    }
};

// Built on first use and shared by every PdfFonts, so a face parsed for one document can serve the
// next.
BoundedCache<TrueTypeFace>& Faces() {
    static BoundedCache<TrueTypeFace> faces(kFaceCacheBudgetBytes);
    return faces;
}

BoundedCache<FinishedFont>& Fonts() {
    static BoundedCache<FinishedFont> fonts(kFontCacheBudgetBytes);
    return fonts;
}

// Thousandths, rounded.
int64_t Milli(double value) { return std::llround(value * 1000); }

// Writes thousandths as a decimal without trailing zeros: -12500 becomes "-12.5" and 3000 becomes
// "3". The sign comes off first because -500 / 1000 is 0, which would lose the minus.
void AppendMilli(std::string& out, int64_t milli) {
    if (milli < 0) {
        out += '-';
        milli = -milli;
    }
    out += std::to_string(milli / 1000);
    if (int64_t fraction = milli % 1000; fraction != 0) {
        // Adding 1000 keeps the leading zeros of the fraction: 50 gives "1050", then "050", then
        // "05". The fraction is not zero here, so the trimming loop stops at a digit.
        std::string digits = std::to_string(fraction + 1000).substr(1);
        while (digits.back() == '0') digits.pop_back();
        out.append(".").append(digits);
    }
}

// Cairo's PDF surface declared whole thousandths of the em, cut off, and positioned its glyphs
// against the unrounded advances; both kept, a page puts its glyphs exactly where it did.
long DeclaredWidth(const TrueTypeFace& face, uint32_t glyph) {
    // Integer division does the cutting: an advance of 1229 at 2048 units per em gives 600 here
    // and 600.098 from AdvanceWidth. Rounding here instead would change the declared widths.
    return long{face.Advance(glyph)} * 1000 / face.unitsPerEm;
}

double AdvanceWidth(const TrueTypeFace& face, uint32_t glyph) {
    return face.Advance(glyph) * 1000.0 / face.unitsPerEm;
}

long FontUnits(const TrueTypeFace& face, int value) {
    return std::lround(value * 1000.0 / face.unitsPerEm);
}

void AppendUtf16(std::u16string& out, uint32_t c) {
    if (c >= 0x10000) {
        // Above the 16-bit range a character takes a surrogate pair: 0x1F600 less 0x10000 is
        // 0xF600, whose top bits give 0xD83D and whose low ten bits give 0xDE00.
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// UTF-8 to UTF-16 code units; nothing for malformed text.
std::optional<std::u16string> Utf16(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the sequence length. Zero marks a byte that cannot start a
        // character, such as a continuation byte.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return std::nullopt;
        // The mask strips the length bits from the lead: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // Indexed by length, the smallest character that needs that many bytes. It rejects
        // overlong forms: C0 80 decodes to 0, below 0x80. Lone surrogates and values past 0x10FFFF
        // are refused as well.
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        AppendUtf16(out, c);
        i += length;
    }
    return out;
}

// Always four digits, taken from the low 16 bits, to match the two-byte codes of the ToUnicode
// map.
void AppendHex16(std::string& out, uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// Passing an earlier result as `hash` continues it, so SubsetTag can hash the identity and the
// glyph ids piece by piece.
uint64_t Fnv1a(std::string_view bytes, uint64_t hash = 14695981039346656037ull) {
    for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

// Six capitals from the face and its glyph set: the same subset always gets the same name.
std::string SubsetTag(const TrueTypeFace& face, std::span<const uint16_t> keep) {
    uint64_t hash = Fnv1a(face.identity);
    for (uint16_t g : keep) hash = Fnv1a(std::string_view(reinterpret_cast<const char*>(&g), sizeof g), hash);
    std::string tag;
    // Takes base-26 digits of the hash, lowest first. PDF marks a subset by six capitals and a
    // plus sign before the font name.
    for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
    return tag;
}

// Groups consecutive glyphs into runs, each opened by its first id: glyphs 3, 4 and 7 with widths
// 500, 600 and 250 give "[3 [500 600] 7 [250]]". This relies on the map's ascending order. No
// glyphs give "[]".
std::string WidthsArray(const TrueTypeFace& face, const std::map<uint32_t, std::string>& glyphs) {
    std::string w = "[";
    uint32_t runEnd = 0;  // one past the last glyph of the open run
    bool open = false;
    for (const auto& entry : glyphs) {
        const uint32_t g = entry.first;
        if (!open || g != runEnd) {
            if (open) w += "] ";
            w += std::to_string(g) + " [";
            open = true;
        } else {
            w += ' ';
        }
        w += std::to_string(DeclaredWidth(face, g));
        runEnd = g + 1;
    }
    if (open) w += ']';
    return w + "]";
}

// What each glyph stands for: the text the page gave, else the face's own character for it.
std::string ToUnicodeMap(const TrueTypeFace& face, const std::map<uint32_t, std::string>& glyphs) {
    std::vector<std::pair<uint32_t, std::u16string>> entries;
    for (const auto& [glyph, text] : glyphs) {
        std::optional<std::u16string> units = Utf16(text);
        // Malformed and empty texts both fall back to the face's own character. A glyph that has
        // none there either gets no entry, so it is still drawn but carries no text.
        if (!units || units->empty()) {
            if (face.characterOf[glyph] == 0) continue;
            units.emplace();
            AppendUtf16(*units, face.characterOf[glyph]);
        }
        entries.emplace_back(glyph, std::move(*units));
    }
    std::string map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A bfchar block may hold at most 100 entries, so 250 entries are written as blocks of 100,
    // 100 and 50.
    for (size_t first = 0; first < entries.size(); first += 100) {
        const size_t end = std::min(entries.size(), first + 100);
        map += std::to_string(end - first) + " beginbfchar\n";
        for (size_t i = first; i < end; ++i) {
            map += '<';
            AppendHex16(map, entries[i].first);
            map += "> <";
            for (char16_t unit : entries[i].second) AppendHex16(map, unit);
            map += ">\n";
        }
        map += "endbfchar\n";
    }
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Builds everything the cache can share. The font program and the name's tag follow the kept
// glyphs, while the widths and the text map cover just the glyphs shown. Returns null when either
// stream cannot be compressed.
std::shared_ptr<const FinishedFont> Finish(const TrueTypeFace& face,
                                           const std::map<uint32_t, std::string>& glyphs) {
    std::vector<uint32_t> used;
    used.reserve(glyphs.size());
    for (const auto& entry : glyphs) used.push_back(entry.first);
    const std::vector<uint16_t> keep = GlyphsToKeep(face, used);

    auto font = std::make_shared<FinishedFont>();
    font->baseFont = SubsetTag(face, keep) + "+" + face.postScriptName;
    std::string& d = font->descriptorEntries;
    d = "/Flags " + std::to_string(face.flags) + " /FontBBox [" + std::to_string(FontUnits(face, face.xMin)) +
        " " + std::to_string(FontUnits(face, face.yMin)) + " " + std::to_string(FontUnits(face, face.xMax)) +
        " " + std::to_string(FontUnits(face, face.yMax)) + "] /ItalicAngle ";
    AppendMilli(d, Milli(face.italicAngle));
    d += " /Ascent " + std::to_string(FontUnits(face, face.ascender)) + " /Descent " +
         std::to_string(FontUnits(face, face.descender)) + " /CapHeight " +
         std::to_string(FontUnits(face, face.capHeight)) + " /StemV " + std::to_string(face.stemV);
    font->widths = WidthsArray(face, glyphs);

    const std::vector<uint8_t> program = SubsetFontProgram(face, keep);
    // Taken before compression, since /Length1 states the size of the decoded font program.
    font->fontProgramLength = program.size();
    std::optional<std::vector<uint8_t>> packedProgram = ZlibStream(program);
    const std::string map = ToUnicodeMap(face, glyphs);
    std::optional<std::vector<uint8_t>> packedMap =
        ZlibStream(std::span(reinterpret_cast<const uint8_t*>(map.data()), map.size()));
    if (!packedProgram || !packedMap) return nullptr;
    font->fontProgram = std::move(*packedProgram);
    font->toUnicode = std::move(*packedMap);
    return font;
}

// The finished font's cache key: the face and every glyph with its text.
std::string FontKey(const TrueTypeFace& face, const std::map<uint32_t, std::string>& glyphs) {
    std::string key = face.identity;
    for (const auto& [glyph, text] : glyphs) {
        // The text's size goes in front of it so that neighbouring entries cannot run together and
        // give two different glyph sets the same key. UseGlyph limits texts to 256 bytes, so the
        // cast loses nothing.
        const uint32_t header[2] = {glyph, static_cast<uint32_t>(text.size())};
        key.append(reinterpret_cast<const char*>(header), sizeof header).append(text);
    }
    return key;
}

std::string Reference(int number) { return std::to_string(number) + " 0 R"; }

}  // namespace

struct PdfFonts::State {
    struct Font {
        // Shared ownership keeps the face usable here even after the cache has let go of it.
        std::shared_ptr<const TrueTypeFace> face;
        // Kept sorted, so the order in which pages show glyphs affects neither the cache key nor
        // the width runs.
        std::map<uint32_t, std::string> glyphs;  // shown glyph → its text ("": the face's map)
    };
    // A font's index is its public number, so entries are only ever appended.
    std::vector<Font> fonts;
    bool failed = false;  // memory ran out while glyphs were noted
};

PdfFonts::PdfFonts() : m_state(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
PdfFonts::~PdfFonts() = default;

int PdfFonts::FaceFor(FT_Face face) {
    try {
        std::optional<std::string> identity = FaceIdentity(face);
        if (!identity) return -1;
        // The document's own fonts come first, so that the same face gets the same number again.
        // The shared cache is asked only for a face new to this document.
        for (size_t i = 0; i < m_state->fonts.size(); ++i)
            if (m_state->fonts[i].face->identity == *identity) return static_cast<int>(i);
        std::shared_ptr<const TrueTypeFace> read = Faces().Find(*identity);
        if (!read) {
            read = ReadTrueTypeFace(face, *identity);
            if (!read) return -1;
            Faces().Keep(*identity, read, read->Bytes());
        }
        // Added last: a failure before this leaves the document's font numbers as they were.
        m_state->fonts.push_back(State::Font{std::move(read), {}});
        return static_cast<int>(m_state->fonts.size() - 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Notes a glyph once, however often it is shown. The first non-empty text wins: shown with "",
// then "A", then "B", it keeps "A".
void PdfFonts::UseGlyph(int font, uint32_t glyph, std::string_view text) {
    if (font < 0 || static_cast<size_t>(font) >= m_state->fonts.size()) return;
    State::Font& f = m_state->fonts[static_cast<size_t>(font)];
    if (glyph >= f.face->numGlyphs) return;  // shown as glyph 0 by every reader
    // An overlong text is dropped whole, not cut, and the face's character is used. A UTF-8 byte
    // yields at most one UTF-16 unit, so 256 bytes stay within 512.
    if (text.size() > kMaxTextBytes) text = {};
    try {
        auto [entry, added] = f.glyphs.try_emplace(glyph, text);
        if (!added && entry->second.empty()) entry->second = text;
    } catch (const std::bad_alloc&) {
        // There is no return value to report this, so the flag makes Write refuse the document
        // rather than leave a shown glyph out of it.
        m_state->failed = true;
    }
}

// ShowText advances its pen by this value for each glyph, and gets 0 for an unknown font number.
double PdfFonts::Width(int font, uint32_t glyph) const {
    if (font < 0 || static_cast<size_t>(font) >= m_state->fonts.size()) return 0;
    return AdvanceWidth(*m_state->fonts[static_cast<size_t>(font)].face, glyph);
}

// Works in two passes: all fonts are finished before the first object number is taken, so a
// nullopt result leaves the sink untouched.
std::optional<std::vector<int>> PdfFonts::Write(PdfObjectSink& sink) {
    if (m_state->failed) return std::nullopt;
    std::vector<std::shared_ptr<const FinishedFont>> finished;
    try {
        for (const State::Font& f : m_state->fonts) {
            const std::string key = FontKey(*f.face, f.glyphs);
            std::shared_ptr<const FinishedFont> font = Fonts().Find(key);
            if (!font) {
                font = Finish(*f.face, f.glyphs);
                if (!font) return std::nullopt;
                // The key is charged too, as it grows with every glyph and its text.
                Fonts().Keep(key, font, font->Bytes() + key.size());
            }
            // Holding the pointer keeps the font alive until it is written, whatever the cache
            // drops meanwhile.
            finished.push_back(std::move(font));
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    std::vector<int> numbers;
    numbers.reserve(finished.size());
    for (const auto& font : finished) {
        // All five numbers are taken before anything is written because the objects name each
        // other ahead: with numbers 11 to 15, the Type 0 font 11 refers to 12 and 15.
        const int type0 = sink.NewObject(), cidFont = sink.NewObject(), descriptor = sink.NewObject(),
                  program = sink.NewObject(), toUnicode = sink.NewObject();
        const std::string name = "/" + font->baseFont;
        sink.WriteObject(type0, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                                    " /Encoding /Identity-H /DescendantFonts [" + Reference(cidFont) +
                                    "] /ToUnicode " + Reference(toUnicode) + " >>");
        // With an identity map the codes on the page are used directly as glyph ids, so the subset
        // program has to keep the face's original numbering.
        sink.WriteObject(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                                      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                      " /FontDescriptor " + Reference(descriptor) +
                                      " /CIDToGIDMap /Identity /W " + font->widths + " >>");
        sink.WriteObject(descriptor, "<< /Type /FontDescriptor /FontName " + name + " " +
                                         font->descriptorEntries + " /FontFile2 " + Reference(program) + " >>");
        // Both streams were deflated in Finish, and `true` tells the sink so.
        sink.WriteStream(program, "/Length1 " + std::to_string(font->fontProgramLength), font->fontProgram, true);
        sink.WriteStream(toUnicode, "", font->toUnicode, true);
        // Position i belongs to font number i, which is how PdfPage::Resources pairs "/F<i>" with
        // its object.
        numbers.push_back(type0);
    }
    return numbers;
}

// The two caches are read one after the other, so the figures are not a snapshot of a single
// moment.
FontCacheUse CachedFontsUse() {
    const auto [faces, faceBytes] = Faces().CountAndBytes();
    const auto [fonts, fontBytes] = Fonts().CountAndBytes();
    return FontCacheUse{faces, faceBytes, fonts, fontBytes};
}

// A document in progress holds its faces through its own pointers and can still be written
// afterwards.
void ForgetCachedFonts() {
    Faces().Clear();
    Fonts().Clear();
}

}  // namespace pdflib
