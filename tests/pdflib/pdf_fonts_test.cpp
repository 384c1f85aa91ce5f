// The PDF fonts: installed faces embedded as subsets in a one-page PDF written by a small writer
// of the test's own, then read back by pdffonts, pdftotext, qpdf and FreeType.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <zlib.h>

#include <cmath>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pdflib/character_map.h"
#include "pdflib/pdf_font_cache.h"
#include "pdflib/pdf_fonts.h"
#include "tests/pdflib/pdf_test_support.h"

namespace {

using namespace pdf_test;
using pdflib::PdfFonts;

// The directories end in a slash because file names are appended directly. Both constants must
// stay above kExampleTexts, which builds its paths from them: objects in one source file are
// initialised in the order they are declared.
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// Unpacks a zlib stream in 16 KB steps until zlib reports something other than Z_OK. A truncated
// stream stops with Z_BUF_ERROR and a damaged one with a data error; both give an empty string, so
// a partly inflated font never reaches a comparison.
std::string Inflate(std::span<const uint8_t> packed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return {};
    std::string out;
    // zlib declares its input pointer without const but does not write through it, so the cast
    // leaves the caller's bytes untouched.
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        char buffer[16384];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // avail_out is what zlib left free, so the difference is the number of bytes this step
        // produced; the last step seldom fills the buffer.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string{};
}

// A whole PDF made of the objects handed to it, with a page of its own added at the end.
class TestDocument : public pdflib::PdfObjectSink {
public:
    struct Stream {
        std::string entries;
        std::string data;  // inflated
    };

    // Reserves a number with an empty body, so objects can refer to each other before either is
    // written. Numbers start at 1 as PDF requires, which puts object n at index n - 1 of
    // m_objects.
    int NewObject() override {
        m_objects.emplace_back();
        return static_cast<int>(m_objects.size());
    }
    // at() throws for a number that NewObject never handed out. Number 0 is caught too, because
    // the index -1 becomes a huge unsigned value.
    void WriteObject(int number, std::string_view body) override { m_objects.at(number - 1) = std::string(body); }
    // Keeps two forms of the stream: the object with its deflated bytes, which goes into the PDF,
    // and an inflated copy in m_streams for the tests to look into. A failed assertion returns at
    // once and leaves the object empty.
    void WriteStream(int number, std::string_view entries, std::span<const uint8_t> data, bool deflated) override {
        ASSERT_TRUE(deflated);
        const std::string bytes(data.begin(), data.end());
        // /Length counts the deflated bytes alone, not the line break placed before endstream.
        m_objects.at(number - 1) = "<< " + std::string(entries) + " /Length " + std::to_string(bytes.size()) +
                                   " /Filter /FlateDecode >>\nstream\n" + bytes + "\nendstream";
        m_streams[number] = Stream{std::string(entries), Inflate(data)};
    }

    // Each line shows its glyphs, big-endian ids in a hex string, in font `font` (Tf /F<font>).
    struct Line {
        int font;
        std::vector<uint32_t> glyphs;
    };
    // Adds content, page, page tree and catalog after the objects already present, then lays out
    // the file. Call it once, after PdfFonts::Write has filled in the fonts. A line's font number
    // is an index into `fonts`, so the numbers from FaceFor serve as /F0, /F1 and so on without
    // translation.
    std::string Finish(const std::vector<int>& fonts, const std::vector<Line>& lines) {
        std::string content;
        double y = 560;
        for (const Line& line : lines) {
            content += "BT /F" + std::to_string(line.font) + " 20 Tf 30 " + std::to_string(y) + " Td <";
            // Under Identity-H each character code is two bytes, so a glyph id takes exactly four
            // hex digits: glyph 36 becomes 0024. Fewer digits would shift all the codes after it.
            char hex[8];
            for (uint32_t g : line.glyphs) {
                std::snprintf(hex, sizeof hex, "%04X", g);
                content += hex;
            }
            content += "> Tj ET\n";
            y -= 40;
        }
        // All four numbers are taken before any body is written, because the page names its parent
        // and the parent names the page.
        const int contents = NewObject(), page = NewObject(), pages = NewObject(), catalog = NewObject();
        m_objects[contents - 1] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                  "\nendstream";
        std::string resources = "<< /Font <<";
        for (size_t i = 0; i < fonts.size(); ++i)
            resources += " /F" + std::to_string(i) + " " + std::to_string(fonts[i]) + " 0 R";
        resources += " >> >>";
        m_objects[page - 1] = "<< /Type /Page /Parent " + std::to_string(pages) +
                              " 0 R /MediaBox [0 0 600 600] /Resources " + resources + " /Contents " +
                              std::to_string(contents) + " 0 R >>";
        m_objects[pages - 1] = "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>";
        m_objects[catalog - 1] = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>";

        // The second line is a comment of four bytes above 127, the customary sign to transfer
        // programs that the file is binary and must not have its line ends converted.
        std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < m_objects.size(); ++i) {
            // Taken before the object is appended, so the offset points at the first digit of "N 0
            // obj", where the cross-reference table has to lead.
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
        }
        const size_t xref = pdf.size();
        // Entry 0 is the head of the free list and belongs to no object, hence one entry more than
        // there are objects. /Size in the trailer counts it as well.
        pdf += "xref\n0 " + std::to_string(m_objects.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            char entry[24];
            // Readers find an entry by multiplication, so each must be exactly 20 bytes: ten
            // digits, a space, five digits, a space, the letter, and a two-byte line end made of a
            // space and a newline.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            pdf += entry;
        }
        pdf += "trailer\n<< /Size " + std::to_string(m_objects.size() + 1) + " /Root " + std::to_string(catalog) +
               " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    }

    const std::string& Object(int number) const { return m_objects.at(number - 1); }
    const std::map<int, Stream>& Streams() const { return m_streams; }
    // The font program (inflated) behind the Type 0 font `type0`.
    std::string FontProgram(int type0) const {
        // Walks from the Type 0 font to its descendant, on to the descriptor and then to the font
        // file. A missing last link gives 0, which is no stream, and so an empty string; a missing
        // earlier link makes Object(0) throw.
        const int descriptor = Referenced(Referenced(type0, "/DescendantFonts \\["), "/FontDescriptor");
        const auto found = m_streams.find(Referenced(descriptor, "/FontFile2"));
        return found == m_streams.end() ? std::string{} : found->second.data;
    }

    // The number in `object` of the reference "/Key N 0 R".
    int Referenced(int object, const std::string& key) const {
        // The key goes into a regular expression as it stands, so callers escape special
        // characters themselves, as in "/DescendantFonts \\[". The first match in the body counts.
        // Without a match the result is 0, a number no object has.
        std::smatch match;
        const std::string& body = Object(object);
        if (!std::regex_search(body, match, std::regex(key + "\\s*(\\d+) 0 R"))) return 0;
        return std::stoi(match[1]);
    }

private:
    std::vector<std::string> m_objects;
    std::map<int, Stream> m_streams;
};

// Owns one FreeType library. Closing it also destroys the faces still open in it, so each Face has
// to go first; the tests ensure this by keeping faces local while the library belongs to the
// fixture or an outer scope. Copying is barred because two owners would close it twice.
struct FreeType {
    FreeType() { FT_Init_FreeType(&library); }
    ~FreeType() { FT_Done_FreeType(library); }
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
    FT_Library library = nullptr;
};

// Owns one face, opened from a path or from bytes. If opening fails, `face` stays null, which the
// tests check where it matters.
struct Face {
    Face(FT_Library library, const std::string& path) { FT_New_Face(library, path.c_str(), 0, &face); }
    // The unnamed bool only tells this constructor from the one taking a path, since both take a
    // string. FreeType does not copy the bytes of a memory face, so they are first stored in
    // `data`, which outlives the face: the destructor's body closes the face before the members
    // are destroyed.
    Face(FT_Library library, const std::string& bytes, bool /*fromMemory*/) : data(bytes) {
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()),
                           0, &face);
    }
    ~Face() {
        if (face) FT_Done_Face(face);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    std::string data;
    FT_Face face = nullptr;
};

// A glyph's outline in font units, everything FreeType reports of it.
struct Outline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    FT_Pos advance = 0;
    // The four-iterator form of std::equal also compares the lengths, so outlines with different
    // numbers of points are unequal rather than read past the end.
    bool operator==(const Outline& o) const {
        return tags == o.tags && contours == o.contours && advance == o.advance &&
               std::equal(points.begin(), points.end(), o.points.begin(), o.points.end(),
                          [](const FT_Vector& a, const FT_Vector& b) { return a.x == b.x && a.y == b.y; });
    }
};

// Loads without scaling, so no size has to be set and two faces compare in exact font units. The
// arrays are copied because the glyph slot belongs to the face and is overwritten by the next
// load.
std::optional<Outline> OutlineOf(FT_Face face, uint32_t glyph) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return std::nullopt;
    const FT_Outline& o = face->glyph->outline;
    Outline outline;
    outline.points.assign(o.points, o.points + o.n_points);
    outline.tags.assign(o.tags, o.tags + o.n_points);
    outline.contours.assign(o.contours, o.contours + o.n_contours);
    outline.advance = face->glyph->advance.x;
    return outline;
}

// With FT_LOAD_NO_RECURSE FreeType leaves a composite glyph as a list of components and reports
// that format. An ordinary load would merge the components and report a plain outline.
bool IsComposite(FT_Face face, uint32_t glyph) {
    return FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) == 0 &&
           face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE;
}

// Expects well-formed UTF-8, as in the literals here. The lead byte gives the length and the mask
// strips its marker bits: for C2 B3 the length is 2, C2 & 1F leaves 2, and (2 << 6) | 33 gives B3,
// the superscript three.
std::vector<uint32_t> CodePoints(const std::string& utf8) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

// The reverse of CodePoints for characters up to U+FFFF, which covers the example texts. U+2082
// becomes E2 82 82: 2 from the top four bits, then 2 and 2 from the two groups of six.
std::string Utf8(uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

struct ShownText {
    std::string file;
    std::string text;
    bool passText;  // false: the face's character map has to stand in for the texts
};

// Shows each text in its face, one line each, and returns the written document.
struct WrittenDocument {
    // Empty when a face could not be opened or the fonts could not be written; `pdf` is then empty
    // as well. Otherwise it holds one object number per font, in the order of the numbers given by
    // FaceFor.
    std::optional<std::vector<int>> fonts;
    std::vector<std::vector<uint32_t>> glyphs;  // per line
    std::string pdf;
    std::unique_ptr<TestDocument> document = std::make_unique<TestDocument>();
};

// Registers the faces, reports each glyph used, writes the fonts and finally the page, in that
// order, since the subsets depend on the glyphs reported. It uses EXPECT with an explicit return
// because ASSERT works only in functions returning void.
WrittenDocument WriteTexts(FT_Library library, const std::vector<ShownText>& texts) {
    WrittenDocument written;
    PdfFonts fonts;
    std::vector<TestDocument::Line> lines;
    for (const ShownText& shown : texts) {
        // The face is closed at the end of each round, before fonts.Write below. The tests built
        // on this function therefore also require PdfFonts to do without the caller's face once
        // its glyphs have been reported.
        Face face(library, shown.file);
        EXPECT_NE(face.face, nullptr) << shown.file;
        if (!face.face) return written;
        const int font = fonts.FaceFor(face.face);
        EXPECT_GE(font, 0) << shown.file;
        TestDocument::Line line{font, {}};
        for (uint32_t c : CodePoints(shown.text)) {
            const uint32_t glyph = FT_Get_Char_Index(face.face, c);
            EXPECT_NE(glyph, 0u) << shown.file << " lacks U+" << std::hex << c;
            // An empty text tells PdfFonts nothing about the character, so the reader's text then
            // has to come from the face's own character map.
            fonts.UseGlyph(font, glyph, shown.passText ? Utf8(c) : "");
            line.glyphs.push_back(glyph);
        }
        written.glyphs.push_back(line.glyphs);
        lines.push_back(std::move(line));
    }
    written.fonts = fonts.Write(*written.document);
    if (written.fonts) written.pdf = written.document->Finish(*written.fonts, lines);
    return written;
}

// One document showing `text` in `face`, each glyph with its text.
std::string WriteText(FT_Face face, const std::string& text) {
    // Unlike in WriteTexts, the caller's face stays open until the document is finished, so the
    // caller decides where the outlines can be read from.
    PdfFonts fonts;
    TestDocument::Line line{fonts.FaceFor(face), {}};
    for (uint32_t c : CodePoints(text)) {
        line.glyphs.push_back(FT_Get_Char_Index(face, c));
        fonts.UseGlyph(line.font, line.glyphs.back(), Utf8(c));
    }
    TestDocument document;
    const auto written = fonts.Write(document);
    return written ? document.Finish(*written, {line}) : std::string();
}

// The faces the examples use, Latin and beyond, with accented letters that the faces build from
// components, shown with and without their texts, and a fixed-pitch face.
const std::vector<ShownText> kExampleTexts = {
    {kLiberation + "LiberationSans-Regular.ttf", "Pump P-12: Q [m³/h] 1450 rpm Ø", true},
    {kLiberation + "LiberationSans-Bold.ttf", "Förderhöhe H [m] Ébauche", false},
    {kLiberation + "LiberationSerif-Italic.ttf", "Efficiency η = 82 % Å", true},
    {kLiberation + "LiberationMono-Regular.ttf", "NPSH 3.5 m ±0.1", false},
    {kDejaVu + "DejaVuSans.ttf", "Leistung P₂ ≥ 7,5 kW — Ωμ ü", true},
    {kDejaVu + "DejaVuSans-Bold.ttf", "Δp ≤ 2 bar ñ", false},
    // Four advance widths for all glyphs, the last (the unused space) standing for the rest.
    {kDejaVu + "DejaVuSansMono.ttf", "Toleranz±5%÷ß", true},
};

class PdfFontsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(freeType.library, nullptr); }
    FreeType freeType;
    TempFolder folder;
};

TEST_F(PdfFontsTest, ReadersFindEveryFaceEmbeddedAsAUnicodeSubsetAndItsText) {
    const WrittenDocument written = WriteTexts(freeType.library, kExampleTexts);
    ASSERT_TRUE(written.fonts);
    ASSERT_EQ(written.fonts->size(), kExampleTexts.size());
    const std::string path = folder.File("fonts.pdf");
    WriteBytes(path, std::vector<uint8_t>(written.pdf.begin(), written.pdf.end()));

    ExpectSoundPdf(path, "600 x 600");
    const CommandResult listed = RunTool("pdffonts", {path});
    std::istringstream rows(listed.out);
    std::string row;
    std::set<std::string> names;
    for (int i = 0; std::getline(rows, row); ++i) {
        // The first two rows are the column titles and the dashes beneath them.
        if (i < 2) continue;
        SCOPED_TRACE(row);
        std::istringstream columns(row);
        std::vector<std::string> cells{std::istream_iterator<std::string>(columns), {}};
        ASSERT_EQ(cells.size(), 9u);  // name, "CID TrueType", encoding, emb, sub, uni, object, generation
        EXPECT_TRUE(std::regex_match(cells[0], std::regex("[A-Z]{6}\\+[A-Za-z-]+")));
        EXPECT_EQ(cells[1] + " " + cells[2], "CID TrueType");
        EXPECT_EQ(cells[3], "Identity-H");
        EXPECT_EQ(cells[4] + cells[5] + cells[6], "yesyesyes");
        names.insert(cells[0]);
    }
    // A set drops repeated names, so this asks for a row for each face and a different name in
    // every one.
    EXPECT_EQ(names.size(), kExampleTexts.size()) << listed.out;

    const CommandResult text = RunTool("pdftotext", {"-layout", path, "-"});
    // Texts written without passText are searched for as well, which shows that the character map
    // stood in for them.
    for (const ShownText& shown : kExampleTexts) EXPECT_NE(text.out.find(shown.text), std::string::npos) << shown.text << "\nin:\n" << text.out;

    // pdftoppm draws every glyph: each line leaves ink.
    const std::optional<Picture> picture = RenderPage(path, folder.File("page"));
    ASSERT_TRUE(picture);
    for (size_t line = 0; line < kExampleTexts.size(); ++line) {
        const int top = static_cast<int>((600 - 560 - 20 + 40.0 * line) * 96 / 72);
        int ink = 0;
        for (int y = top; y < top + 24 && y < picture->height; ++y)
            for (int x = 0; x < picture->width; ++x) ink += picture->At(x, y) != 0xFFFFFF;
        EXPECT_GT(ink, 100) << "line " << line;
    }
}

TEST_F(PdfFontsTest, SubsetKeepsEveryShownGlyphsOutlineUnderItsIdAndNothingElse) {
    const WrittenDocument written = WriteTexts(freeType.library, kExampleTexts);
    ASSERT_TRUE(written.fonts);
    int composites = 0;
    for (size_t i = 0; i < kExampleTexts.size(); ++i) {
        SCOPED_TRACE(kExampleTexts[i].file);
        const TestDocument& doc = *written.document;
        const int type0 = (*written.fonts)[i];
        const int descriptor = doc.Referenced(doc.Referenced(type0, "/DescendantFonts \\["), "/FontDescriptor");
        const int program = doc.Referenced(descriptor, "/FontFile2");
        ASSERT_EQ(doc.Streams().count(program), 1u);
        const TestDocument::Stream& stream = doc.Streams().at(program);
        // /Length1 states the size of the font program after inflating, unlike the stream's
        // /Length.
        EXPECT_EQ(stream.entries, "/Length1 " + std::to_string(stream.data.size()));

        Face original(freeType.library, kExampleTexts[i].file);
        Face subset(freeType.library, stream.data, true);
        ASSERT_NE(subset.face, nullptr);
        // The set is sorted, so its last element is the highest id shown. Ids count from 0, which
        // is why num_glyphs must be greater than that id and not merely equal to it.
        const std::set<uint32_t> shown(written.glyphs[i].begin(), written.glyphs[i].end());
        // Ids stay: the subset ends with its last kept glyph, so it reaches the last shown one.
        EXPECT_GT(subset.face->num_glyphs, static_cast<FT_Long>(*shown.rbegin()));
        EXPECT_LE(subset.face->num_glyphs, original.face->num_glyphs);
        for (uint32_t g : shown) {
            // Counted from the original face, so the check after the loop can tell that the texts
            // really exercise glyphs made of components.
            composites += IsComposite(original.face, g);
            EXPECT_EQ(OutlineOf(subset.face, g), OutlineOf(original.face, g)) << "glyph " << g;
        }
        // Glyphs nobody showed (and that are no component of a shown one) are empty.
        size_t drawn = 0;
        for (uint32_t g = 1; g < static_cast<uint32_t>(subset.face->num_glyphs); ++g) {
            const std::optional<Outline> kept = OutlineOf(subset.face, g), was = OutlineOf(original.face, g);
            // Both loads must have succeeded before the outlines are read; two failed loads would
            // also compare as equal.
            ASSERT_TRUE(kept && was);
            if (!kept->points.empty()) {
                // A glyph that is drawn without being shown is there as a component and must be as
                // unaltered as the shown ones.
                EXPECT_EQ(kept, was) << "glyph " << g;
                ++drawn;
            }
        }
        // Leaves room for two components beside each shown glyph: 20 shown glyphs allow at most 60
        // with an outline.
        EXPECT_LE(drawn, shown.size() * 3);
        EXPECT_LT(stream.data.size(), 100000u);
    }
    EXPECT_GE(composites, 3) << "the texts should show glyphs built from components";
}

// The page positions against the exact advances while the document declares them cut to whole
// thousandths, as pages written before did: text lands where it did.
TEST_F(PdfFontsTest, WidthsAreTheFacesAdvancesDeclaredInWholeThousandths) {
    Face face(freeType.library, kLiberation + "LiberationSans-Regular.ttf");
    PdfFonts fonts;
    const int font = fonts.FaceFor(face.face);
    ASSERT_EQ(font, 0);
    // The lookups give ids in no particular order, and neighbouring ids may share one run in the
    // width array, so the check below reads runs of any length.
    const std::vector<uint32_t> glyphs = {FT_Get_Char_Index(face.face, 'i'), FT_Get_Char_Index(face.face, 'j'),
                                          FT_Get_Char_Index(face.face, 'W'), FT_Get_Char_Index(face.face, ' ')};
    for (uint32_t g : glyphs) fonts.UseGlyph(font, g, "");
    TestDocument doc;
    const auto written = fonts.Write(doc);
    ASSERT_TRUE(written);
    const std::string cidFont = doc.Object(doc.Referenced((*written)[0], "/DescendantFonts \\["));
    std::smatch w;
    ASSERT_TRUE(std::regex_search(cidFont, w, std::regex("/W \\[(.*)\\] >>")));
    // "first [w w ...]" runs.
    std::map<uint32_t, double> declared;
    const std::string runs = w[1];
    std::regex run("(\\d+) \\[([^\\]]*)\\]");
    for (auto it = std::sregex_iterator(runs.begin(), runs.end(), run); it != std::sregex_iterator(); ++it) {
        // A run names only its first glyph and the ids count up from there: "5 [300 400]" declares
        // 300 for glyph 5 and 400 for glyph 6.
        uint32_t g = std::stoul((*it)[1]);
        std::istringstream widths((*it)[2]);
        for (double value; widths >> value; ++g) declared[g] = value;
    }
    // Exactly the glyphs used are declared, with none missing and none added.
    ASSERT_EQ(declared.size(), glyphs.size()) << runs;
    for (uint32_t g : glyphs) {
        ASSERT_EQ(FT_Load_Glyph(face.face, g, FT_LOAD_NO_SCALE), 0);
        const double advance = face.face->glyph->advance.x * 1000.0 / face.face->units_per_EM;
        // The declared width is cut, not rounded, while Width keeps the fraction. An advance of
        // 1000 units in an em of 2048 is 488.28125 thousandths: the document says 488 and Width
        // returns 488.28125.
        EXPECT_EQ(declared.at(g), std::floor(advance)) << "glyph " << g;
        EXPECT_DOUBLE_EQ(fonts.Width(font, g), advance) << "glyph " << g;
    }
    // A glyph the face does not have, and a font number never given out, both have width 0.
    EXPECT_EQ(fonts.Width(font, 0xFFFFFF), 0);
    EXPECT_EQ(fonts.Width(7, glyphs[0]), 0);
}

// Read from the table itself, each kind of subtable gives FreeType's map: format 4 with and
// without glyph id arrays, and format 12 beyond the BMP.
TEST_F(PdfFontsTest, CharacterMapReadBackwardsAgreesWithFreeType) {
    int compared = 0;
    for (const std::string& file : {kLiberation + "LiberationSans-Regular.ttf", kLiberation + "LiberationMono-Bold.ttf",
                                    kDejaVu + "DejaVuSans.ttf", kDejaVu + "DejaVuSerif-Bold.ttf"}) {
        Face face(freeType.library, file);
        ASSERT_NE(face.face, nullptr);
        FT_ULong length = 0;
        // With a null buffer FreeType only reports the table's length; the second call then fills
        // a buffer of that size.
        ASSERT_EQ(FT_Load_Sfnt_Table(face.face, TTAG_cmap, 0, nullptr, &length), 0);
        std::vector<uint8_t> cmap(length);
        ASSERT_EQ(FT_Load_Sfnt_Table(face.face, TTAG_cmap, 0, cmap.data(), &length), 0);
        const uint16_t glyphs = static_cast<uint16_t>(face.face->num_glyphs);
        for (FT_Int i = 0; i < face.face->num_charmaps; ++i) {
            const FT_CharMap map = face.face->charmaps[i];
            if (map->platform_id != 3) continue;
            SCOPED_TRACE(file + " subtable (3, " + std::to_string(map->encoding_id) + ")");
            // The table with only this subtable listed: the first record takes its place.
            std::vector<uint8_t> only = cmap;
            // The header holds the number of subtables in bytes 2 and 3, followed by records of 8
            // bytes from byte 4, so the record at index 3 starts at byte 28. Offsets in the
            // records count from the start of the table, so the copied record still finds its
            // subtable. This relies on FreeType listing the records in table order without gaps.
            only[2] = 0, only[3] = 1;
            std::copy_n(cmap.begin() + 4 + 8 * FT_Get_Charmap_Index(map), 8, only.begin() + 4);
            const std::vector<uint32_t> ours = pdflib::CharactersOfGlyphs(only, glyphs);

            ASSERT_EQ(FT_Set_Charmap(face.face, map), 0);
            std::vector<uint32_t> theirs(glyphs, 0);
            FT_UInt glyph = 0;
            // FreeType goes through the characters in ascending order and returns glyph 0 at the
            // end. Only an unfilled slot is written, so where several characters share a glyph the
            // lowest one stays, and CharactersOfGlyphs has to make the same choice.
            for (FT_ULong c = FT_Get_First_Char(face.face, &glyph); glyph != 0; c = FT_Get_Next_Char(face.face, c, &glyph))
                if (glyph < glyphs && theirs[glyph] == 0) theirs[glyph] = static_cast<uint32_t>(c);
            // Guards against two empty maps agreeing with each other.
            EXPECT_GT(std::count_if(theirs.begin(), theirs.end(), [](uint32_t c) { return c != 0; }), 150);
            for (uint16_t g = 0; g < glyphs; ++g) ASSERT_EQ(ours[g], theirs[g]) << "glyph " << g;
            ++compared;
        }
    }
    // Fixes the number of subtables met in the four files, so that a skipped one does not go
    // unnoticed.
    EXPECT_EQ(compared, 6);
    // A segment count past the table's end maps nothing.
    const std::vector<uint8_t> damaged = {0, 0, 0, 1, 0, 3, 0, 1, 0, 0, 0, 12, 0, 4, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(pdflib::CharactersOfGlyphs(damaged, 10), std::vector<uint32_t>(10, 0));
}

// Flags: 1 fixed pitch, 2 serif, 4 symbolic (glyphs by id), 64 italic.
TEST_F(PdfFontsTest, DescriptorDescribesTheFace) {
    struct Case {
        std::string file;
        int flags;
        std::string italicAngle;
    };
    const std::vector<Case> cases = {
        {kLiberation + "LiberationSans-Regular.ttf", 4, "0"},
        {kLiberation + "LiberationSerif-Italic.ttf", 2 + 4 + 64, "-16.333"},
        {kLiberation + "LiberationMono-Bold.ttf", 1 + 4, "0"},
        {kDejaVu + "DejaVuSerif.ttf", 2 + 4, "0"},  // serifs known from PANOSE alone
        {kLiberation + "LiberationSans-Italic.ttf", 4 + 64, "-12"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        Face face(freeType.library, k.file);
        PdfFonts fonts;
        ASSERT_EQ(fonts.FaceFor(face.face), 0);
        fonts.UseGlyph(0, FT_Get_Char_Index(face.face, 'H'), "H");
        TestDocument doc;
        const auto written = fonts.Write(doc);
        ASSERT_TRUE(written);
        const std::string descriptor =
            doc.Object(doc.Referenced(doc.Referenced((*written)[0], "/DescendantFonts \\["), "/FontDescriptor"));
        // Face measures are rounded to the nearest thousandth of an em, whereas glyph widths are
        // cut: -434 units in an em of 2048 are -211.9 and become -212.
        const auto units = [&](long value) { return std::to_string(std::lround(value * 1000.0 / face.face->units_per_EM)); };
        const FT_BBox& box = face.face->bbox;
        // The space after a number is part of what is searched for; without it "/Flags 4" would
        // also be found in "/Flags 46".
        for (const std::string& entry :
             {"/Flags " + std::to_string(k.flags) + " ", "/ItalicAngle " + k.italicAngle + " ",
              "/FontBBox [" + units(box.xMin) + " " + units(box.yMin) + " " + units(box.xMax) + " " + units(box.yMax) + "]",
              "/Ascent " + units(face.face->ascender) + " ", "/Descent " + units(face.face->descender) + " "})
            EXPECT_NE(descriptor.find(entry), std::string::npos) << entry << " in " << descriptor;
        // The cap height is the top of 'H', whether the face states it or not.
        ASSERT_EQ(FT_Load_Glyph(face.face, FT_Get_Char_Index(face.face, 'H'), FT_LOAD_NO_SCALE), 0);
        FT_BBox h;
        FT_Outline_Get_CBox(&face.face->glyph->outline, &h);
        std::smatch cap;
        ASSERT_TRUE(std::regex_search(descriptor, cap, std::regex("/CapHeight (-?\\d+)")));
        // Two thousandths of tolerance, because a cap height stated by the face need not match the
        // drawn letter exactly.
        EXPECT_NEAR(std::stod(cap[1]), h.yMax * 1000.0 / face.face->units_per_EM, 2);
    }
}

TEST_F(PdfFontsTest, ToUnicodeTakesThePagesTextElseTheFacesCharacter) {
    Face face(freeType.library, kLiberation + "LiberationSans-Regular.ttf");
    const uint32_t a = FT_Get_Char_Index(face.face, 'A'), b = FT_Get_Char_Index(face.face, 'B'),
                   c = FT_Get_Char_Index(face.face, 'C'), fi = FT_Get_Char_Index(face.face, 0xFB01),
                   d = FT_Get_Char_Index(face.face, 'D');
    ASSERT_NE(fi, 0u);
    struct Case {
        uint32_t glyph;
        std::string text;
        std::string expected;  // UTF-16BE in hex; empty: no entry
    };
    const std::vector<Case> cases = {
        {a, "A", "0041"},
        {b, "", "0042"},                        // the face's map
        {fi, "fi", "00660069"},                 // a glyph for two characters
        {c, "\xF0\x9F\x98\x80", "D83DDE00"},    // beyond the BMP: a surrogate pair
        {d, "\xC3", "0044"},                    // malformed: the face's map
        {0, "", ""},                            // .notdef stands for nothing
    };
    PdfFonts fonts;
    const int font = fonts.FaceFor(face.face);
    for (const Case& k : cases) fonts.UseGlyph(font, k.glyph, k.text);
    fonts.UseGlyph(font, a, "Z");  // the first text stays
    TestDocument doc;
    const auto written = fonts.Write(doc);
    ASSERT_TRUE(written);
    const std::string& map = doc.Streams().at(doc.Referenced((*written)[0], "/ToUnicode")).data;
    for (const Case& k : cases) {
        char code[8];
        std::snprintf(code, sizeof code, "<%04X>", k.glyph);
        // The search starts at beginbfchar because the code space range ahead of it can begin with
        // <0000> too and would pass for an entry of glyph 0.
        const size_t at = map.find(std::string(code) + " <", map.find("beginbfchar"));
        if (k.expected.empty()) {
            EXPECT_EQ(at, std::string::npos) << code << "\n" << map;
        } else {
            ASSERT_NE(at, std::string::npos) << code << "\n" << map;
            // The prefix "<0041> <" is 8 characters long. Comparing the closing bracket as well
            // rejects an entry that starts correctly but goes on with more characters.
            EXPECT_EQ(map.substr(at + 8, k.expected.size() + 1), k.expected + ">") << code;
        }
    }
}

TEST_F(PdfFontsTest, FacesWithoutTrueTypeOutlinesAreRefused) {
    for (const std::string& file : {std::string("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"),
                                    std::string("/usr/share/fonts/type1/urw-base35/C059-Roman.t1")}) {
        SCOPED_TRACE(file);
        Face face(freeType.library, file);
        ASSERT_NE(face.face, nullptr);
        PdfFonts fonts;
        EXPECT_EQ(fonts.FaceFor(face.face), -1);
        Face usable(freeType.library, kDejaVu + "DejaVuSans.ttf");
        EXPECT_EQ(fonts.FaceFor(usable.face), 0);  // a refused face takes no number
    }
    PdfFonts fonts;
    EXPECT_EQ(fonts.FaceFor(nullptr), -1);
}

TEST_F(PdfFontsTest, OneFaceOpenedTwiceIsOneFontAndUnknownGlyphsAreIgnored) {
    Face first(freeType.library, kDejaVu + "DejaVuSans.ttf"), second(freeType.library, kDejaVu + "DejaVuSans.ttf"),
        other(freeType.library, kLiberation + "LiberationSans-Regular.ttf");
    PdfFonts fonts;
    EXPECT_EQ(fonts.FaceFor(first.face), 0);
    EXPECT_EQ(fonts.FaceFor(other.face), 1);
    EXPECT_EQ(fonts.FaceFor(second.face), 0);
    fonts.UseGlyph(0, 0xFFFF, "x");
    fonts.UseGlyph(5, 3, "x");
    fonts.UseGlyph(-1, 3, "x");
    TestDocument doc;
    const auto written = fonts.Write(doc);
    ASSERT_TRUE(written);
    // Both faces are written although no valid glyph was reported for either, so font numbers keep
    // matching positions in the result.
    EXPECT_EQ(written->size(), 2u);
}

// Two documents of the same glyphs are byte for byte the same, whether their fonts are built
// afresh or come from the cache; another glyph set gets another subset name.
TEST_F(PdfFontsTest, SameGlyphsGiveTheSameBytesFreshOrCached) {
    // Emptying the caches makes the first document build its fonts, lets the second find them, and
    // after the next call makes the third build them again.
    pdflib::ForgetCachedFonts();
    const std::string fresh = WriteTexts(freeType.library, kExampleTexts).pdf;
    const std::string cached = WriteTexts(freeType.library, kExampleTexts).pdf;
    pdflib::ForgetCachedFonts();
    const std::string again = WriteTexts(freeType.library, kExampleTexts).pdf;
    ASSERT_FALSE(fresh.empty());
    // Compared inside EXPECT_TRUE so that a failure does not print two whole PDFs.
    EXPECT_TRUE(fresh == cached);
    EXPECT_TRUE(fresh == again);

    std::vector<ShownText> other = kExampleTexts;
    // X does not occur in the first text, so the glyph set of that face really changes.
    other[0].text += "X";
    const std::string changed = WriteTexts(freeType.library, other).pdf;
    const std::regex name("/BaseFont /([A-Z]{6})\\+LiberationSans\\b");
    std::smatch before, after;
    ASSERT_TRUE(std::regex_search(fresh, before, name));
    ASSERT_TRUE(std::regex_search(changed, after, name));
    EXPECT_NE(before[1], after[1]);
}

// The outlines are read from the face's file where FreeType opened it from one, else from
// FreeType's copy: a face in memory, and a file replaced since FreeType opened it, embed what
// FreeType read.
TEST_F(PdfFontsTest, OutlinesAreTheFacesWhereverTheyAreRead) {
    const std::string sans = kLiberation + "LiberationSans-Regular.ttf", text = "Pump P-12: Q [m³/h] Ø Å";
    pdflib::ForgetCachedFonts();
    // The temporary Face lives until the end of the full expression, so it is still open during
    // the whole call.
    const std::string fromFile = WriteText(Face(freeType.library, sans).face, text);
    ASSERT_FALSE(fromFile.empty());

    // Without emptying the caches here, the fonts of the previous document could be reused and the
    // other way of reading the outlines would not be tried.
    pdflib::ForgetCachedFonts();
    const std::vector<uint8_t> bytes = ReadBytes(sans);
    Face inMemory(freeType.library, std::string(bytes.begin(), bytes.end()), true);
    EXPECT_TRUE(WriteText(inMemory.face, text) == fromFile);

    pdflib::ForgetCachedFonts();
    const std::string path = folder.File("face.ttf"), other = folder.File("other.ttf");
    std::filesystem::copy_file(sans, path);
    Face replaced(freeType.library, path);
    std::filesystem::copy_file(kLiberation + "LiberationSerif-Regular.ttf", other);
    // Renaming puts a new file under the old name, while on POSIX systems the old one lives on for
    // whoever has it open. Copying over the file in place would instead change the bytes under
    // FreeType.
    std::filesystem::rename(other, path);
    EXPECT_TRUE(WriteText(replaced.face, text) == fromFile);
}

// A host that renders many different charts keeps the caches within their budgets, and a document
// keeps its face while the cache lets it go.
TEST_F(PdfFontsTest, CachesStayWithinTheirBudgets) {
    Face held(freeType.library, kDejaVu + "DejaVuSans.ttf");
    PdfFonts early;
    ASSERT_EQ(early.FaceFor(held.face), 0);
    // The glyph is reported now but written only after the loops below have filled the caches with
    // other faces.
    early.UseGlyph(0, FT_Get_Char_Index(held.face, 'Q'), "Q");

    std::vector<std::string> files;
    for (const char* name : {"DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf",
                             "DejaVuSerif-Bold.ttf"})
        files.push_back(kDejaVu + name);
    for (const char* family : {"LiberationSans", "LiberationSerif", "LiberationMono"})
        for (const char* style : {"-Regular.ttf", "-Bold.ttf", "-Italic.ttf", "-BoldItalic.ttf"})
            files.push_back(kLiberation + family + style);
    for (int round = 0; round < 3; ++round) {
        for (const std::string& file : files) {
            Face face(freeType.library, file);
            // Many glyph sets: each chart shows other numbers.
            for (uint32_t start = 36; start < 36 + 40 * 10; start += 40) {
                PdfFonts fonts;
                const int font = fonts.FaceFor(face.face);
                ASSERT_EQ(font, 0) << file;
                for (uint32_t g = start + round; g < start + 30; ++g) fonts.UseGlyph(font, g, "");
                TestDocument doc;
                ASSERT_TRUE(fonts.Write(doc));
            }
            const pdflib::FontCacheUse use = pdflib::CachedFontsUse();
            EXPECT_LE(use.faceBytes, pdflib::kFaceCacheBudgetBytes);
            EXPECT_LE(use.fontBytes, pdflib::kFontCacheBudgetBytes);
        }
    }
    const pdflib::FontCacheUse use = pdflib::CachedFontsUse();
    // Lower bounds, since caches that kept nothing would satisfy every budget.
    EXPECT_GE(use.faces, 2u);
    EXPECT_GE(use.fonts, 20u);

    TestDocument doc;
    const auto written = early.Write(doc);
    ASSERT_TRUE(written);
    Face subset(freeType.library, doc.FontProgram((*written)[0]), true);
    ASSERT_NE(subset.face, nullptr);
    const uint32_t q = FT_Get_Char_Index(held.face, 'Q');
    EXPECT_EQ(OutlineOf(subset.face, q), OutlineOf(held.face, q));
}

// Documents on many threads share the caches: each gets the same fonts as it would alone.
TEST_F(PdfFontsTest, DocumentsOnManyThreadsGetTheFontsTheyWouldGetAlone) {
    pdflib::ForgetCachedFonts();
    const std::string alone = WriteTexts(freeType.library, kExampleTexts).pdf;
    ASSERT_FALSE(alone.empty());
    std::vector<std::string> results(6);
    std::vector<std::thread> threads;
    // Emptied again so that the threads start with nothing cached and build the same fonts at the
    // same time.
    pdflib::ForgetCachedFonts();
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            // FreeType does not allow one library to be used by several threads without locking,
            // so each thread opens its own and shares only the font caches.
            FreeType own;
            for (int i = 0; i < 4; ++i) {
                std::vector<ShownText> texts = kExampleTexts;
                // Odd rounds append the thread's digit to a different text in each thread, which
                // mixes other requests for the caches with the common ones.
                if (i % 2 == 1) texts[t % texts.size()].text += std::to_string(t);
                const std::string pdf = WriteTexts(own.library, texts).pdf;
                // Only the unaltered texts can be compared with `alone`; round 2 overwrites round
                // 0. Each thread writes its own element and the vector is not resized, so no lock
                // is needed, and the results are read only after all threads have been joined.
                if (i % 2 == 0) results[t] = pdf;
            }
        });
    for (std::thread& t : threads) t.join();
    for (const std::string& result : results) EXPECT_TRUE(result == alone);
}

}  // namespace
