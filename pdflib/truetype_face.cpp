#include "pdflib/truetype_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdflib/character_map.h"
#include "pdflib/sfnt_bytes.h"

namespace pdflib {

namespace {

using sfnt::Get16;
using sfnt::Get32;
using sfnt::GetS16;

constexpr size_t kHeadBytes = 54;

std::optional<std::vector<uint8_t>> LoadTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0) return std::nullopt;
    std::vector<uint8_t> table(length);
    if (length > 0 && FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length) != 0) return std::nullopt;
    return table;
}

std::vector<uint8_t> LoadOptionalTable(FT_Face face, FT_ULong tag) {
    std::optional<std::vector<uint8_t>> table = LoadTable(face, tag);
    return table ? std::move(*table) : std::vector<uint8_t>{};
}

// A font file mapped read-only, shared with the page cache: only the pages read are touched.
class MappedFile {
public:
    static std::shared_ptr<const MappedFile> Open(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat info {};
        void* data = MAP_FAILED;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
            data = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (data == MAP_FAILED) return nullptr;
        return std::shared_ptr<const MappedFile>(
            new MappedFile(static_cast<const uint8_t*>(data), static_cast<size_t>(info.st_size)));
    }
    ~MappedFile() { ::munmap(const_cast<uint8_t*>(m_data), m_size); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::span<const uint8_t> Bytes() const { return {m_data, m_size}; }

private:
    MappedFile(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    const uint8_t* m_data;
    size_t m_size;
};

// The face's glyf table in the file FreeType opened it from, when that file still holds the face
// FreeType read: the same head table (checksum and dates) and a glyf table of the same length.
bool MapOutlines(FT_Face ft, std::span<const uint8_t> head, size_t glyfLength, TrueTypeFace& face) {
    // A face in memory has no path; a stream of the caller's own may use the field for its own ends.
    if (!ft->stream || !ft->stream->pathname.pointer || (ft->face_flags & FT_FACE_FLAG_EXTERNAL_STREAM) != 0)
        return false;
    std::shared_ptr<const MappedFile> file = MappedFile::Open(static_cast<const char*>(ft->stream->pathname.pointer));
    if (!file) return false;
    const std::span<const uint8_t> bytes = file->Bytes();
    size_t directory = 0;
    if (Get32(bytes, 0) == 0x74746366) {  // 'ttcf': a collection's table of its faces
        const auto index = static_cast<uint32_t>(ft->face_index & 0xFFFF);
        if (index >= Get32(bytes, 8)) return false;
        directory = Get32(bytes, 12 + size_t{index} * 4);
    }
    std::span<const uint8_t> fileHead, glyf;
    const uint16_t tables = Get16(bytes, directory + 4);
    for (size_t i = 0; i < tables; ++i) {
        const size_t record = directory + 12 + i * 16;
        const uint32_t tag = Get32(bytes, record), offset = Get32(bytes, record + 8), length = Get32(bytes, record + 12);
        if (offset > bytes.size() || bytes.size() - offset < length) return false;
        if (tag == TTAG_head) fileHead = bytes.subspan(offset, length);
        if (tag == TTAG_glyf) glyf = bytes.subspan(offset, length);
    }
    if (fileHead.size() < head.size() || !std::equal(head.begin(), head.end(), fileHead.begin()) ||
        glyf.size() != glyfLength)
        return false;
    face.glyf = glyf;
    face.glyfBytes = std::move(file);
    return true;
}

// Characters that may stand in a PDF name without escapes, and that readers accept in a font name.
std::string NameCharacters(const char* text) {
    std::string name;
    for (const char* c = text; c && *c && name.size() < 56; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u > 32 && u < 127 && !std::strchr("()<>[]{}/%#", u)) name += static_cast<char>(u);
    }
    return name;
}

// The printable ASCII of a family or style name, for the subset's own name table.
std::string AsciiText(const char* text) {
    std::string ascii;
    for (const char* c = text; c && *c && ascii.size() < 64; ++c)
        if (*c >= 32 && *c < 127) ascii += *c;
    return ascii;
}

std::string PostScriptName(FT_Face face) {
    std::string name = NameCharacters(FT_Get_Postscript_Name(face));
    if (name.empty())
        name = NameCharacters(face->family_name) + (face->style_name ? "-" : "") +
               NameCharacters(face->style_name);
    return name.empty() || name == "-" ? "Font" : name;
}

// The descriptor's flags: fixed pitch, serif, symbolic (a subset's glyphs are named by id, not by
// a standard encoding), italic.
int DescriptorFlags(const TrueTypeFace& face, FT_Face ft) {
    int flags = 4;
    if (Get32(face.post, 12) != 0 || FT_IS_FIXED_WIDTH(ft)) flags |= 1;
    // The IBM family class where the face gives one (1 to 7 but 6 have serifs), else PANOSE's
    // serif style for Latin text faces (2 to 10 have serifs).
    const int familyClass = Get16(face.os2, 30) >> 8;
    const bool latinPanose = face.os2.size() >= 42 && face.os2[32] == 2;
    const bool serif = familyClass != 0 ? familyClass <= 7 && familyClass != 6
                                        : latinPanose && face.os2[33] >= 2 && face.os2[33] <= 10;
    if (serif) flags |= 2;
    if (face.italicAngle != 0 || (Get16(face.head, 44) & 2) != 0) flags |= 64;
    return flags;
}

}  // namespace

uint16_t TrueTypeFace::Advance(uint32_t glyph) const {
    if (glyph >= numGlyphs) return 0;
    const size_t metric = std::min<size_t>(glyph, numberOfHMetrics - 1u);
    return Get16(hmtx, metric * 4);
}

size_t TrueTypeFace::GlyphSize(uint32_t glyph) const {
    if (glyph >= numGlyphs) return 0;
    const uint32_t start = glyphOffsets[glyph], end = glyphOffsets[glyph + 1];
    return end > start && end <= glyf.size() ? end - start : 0;
}

size_t TrueTypeFace::Bytes() const {
    size_t bytes = sizeof *this + identity.size() + glyphOffsets.size() * 4 + characterOf.size() * 4 + glyf.size();
    for (const auto* table : {&hmtx, &head, &hhea, &maxp, &os2, &cvt, &fpgm, &prep, &post})
        bytes += table->size();
    return bytes;
}

std::optional<std::string> FaceIdentity(FT_Face face) {
    if (!face || !FT_IS_SFNT(face) || FT_HAS_MULTIPLE_MASTERS(face)) return std::nullopt;
    uint8_t head[kHeadBytes];
    FT_ULong headLength = kHeadBytes;
    FT_ULong glyfLength = 0, locaLength = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_head, 0, head, &headLength) != 0 ||
        FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &glyfLength) != 0 ||
        FT_Load_Sfnt_Table(face, TTAG_loca, 0, nullptr, &locaLength) != 0)
        return std::nullopt;
    // The head table holds the whole file's checksum and its dates; the rest tells apart the faces
    // of one collection and fonts that left the checksum unset.
    std::string identity(reinterpret_cast<const char*>(head), kHeadBytes);
    for (uint64_t value : {uint64_t(glyfLength), uint64_t(locaLength), uint64_t(face->face_index),
                           uint64_t(face->num_glyphs)})
        identity.append(reinterpret_cast<const char*>(&value), sizeof value);
    identity.append(face->family_name ? face->family_name : "").push_back('\0');
    identity.append(face->style_name ? face->style_name : "");
    return identity;
}

std::shared_ptr<const TrueTypeFace> ReadTrueTypeFace(FT_Face ft, std::string identity) {
    auto face = std::make_shared<TrueTypeFace>();
    face->identity = std::move(identity);
    std::optional<std::vector<uint8_t>> head = LoadTable(ft, TTAG_head), hhea = LoadTable(ft, TTAG_hhea),
                                        maxp = LoadTable(ft, TTAG_maxp), hmtx = LoadTable(ft, TTAG_hmtx),
                                        loca = LoadTable(ft, TTAG_loca);
    FT_ULong glyfLength = 0;
    if (!head || !hhea || !maxp || !hmtx || !loca || FT_Load_Sfnt_Table(ft, TTAG_glyf, 0, nullptr, &glyfLength) != 0)
        return nullptr;
    if (head->size() < kHeadBytes || Get32(*head, 12) != 0x5F0F3CF5 || hhea->size() < 36 ||
        maxp->size() < 6)
        return nullptr;
    face->unitsPerEm = Get16(*head, 18);
    const uint16_t locaFormat = Get16(*head, 50);
    face->numGlyphs = Get16(*maxp, 4);
    face->numberOfHMetrics = Get16(*hhea, 34);
    if (face->unitsPerEm < 16 || face->unitsPerEm > 16384 || locaFormat > 1 || face->numGlyphs == 0 ||
        face->numberOfHMetrics == 0 || face->numberOfHMetrics > face->numGlyphs ||
        hmtx->size() < size_t{face->numberOfHMetrics} * 4)
        return nullptr;
    const size_t offsetBytes = locaFormat == 1 ? 4 : 2;
    if (loca->size() < (size_t{face->numGlyphs} + 1) * offsetBytes) return nullptr;
    face->glyphOffsets.resize(size_t{face->numGlyphs} + 1);
    for (size_t g = 0; g <= face->numGlyphs; ++g)
        face->glyphOffsets[g] = locaFormat == 1 ? Get32(*loca, g * 4) : uint32_t{Get16(*loca, g * 2)} * 2;

    face->head = std::move(*head);
    face->hhea = std::move(*hhea);
    face->maxp = std::move(*maxp);
    face->hmtx = std::move(*hmtx);
    if (!MapOutlines(ft, face->head, glyfLength, *face)) {
        auto glyf = std::make_shared<const std::vector<uint8_t>>(LoadOptionalTable(ft, TTAG_glyf));
        if (glyf->size() != glyfLength) return nullptr;
        face->glyf = *glyf;
        face->glyfBytes = std::move(glyf);
    }
    face->os2 = LoadOptionalTable(ft, TTAG_OS2);
    face->post = LoadOptionalTable(ft, TTAG_post);
    face->cvt = LoadOptionalTable(ft, TTAG_cvt);
    face->fpgm = LoadOptionalTable(ft, TTAG_fpgm);
    face->prep = LoadOptionalTable(ft, TTAG_prep);

    face->postScriptName = PostScriptName(ft);
    face->familyName = AsciiText(ft->family_name);
    face->styleName = AsciiText(ft->style_name);
    face->xMin = GetS16(face->head, 36);
    face->yMin = GetS16(face->head, 38);
    face->xMax = GetS16(face->head, 40);
    face->yMax = GetS16(face->head, 42);
    face->ascender = GetS16(face->hhea, 4);
    face->descender = GetS16(face->hhea, 6);
    face->italicAngle = static_cast<int32_t>(Get32(face->post, 4)) / 65536.0;
    face->characterOf = CharactersOfGlyphs(LoadOptionalTable(ft, TTAG_cmap), face->numGlyphs);

    // Cap height: the OS/2 table's from version 2 on, else the top of the 'H' glyph.
    if (face->os2.size() >= 90 && Get16(face->os2, 0) >= 2) face->capHeight = GetS16(face->os2, 88);
    if (face->capHeight <= 0) {
        const FT_UInt h = FT_Get_Char_Index(ft, 'H');
        if (h != 0 && face->GlyphSize(h) >= 10)
            face->capHeight = GetS16(std::span(face->glyf).subspan(face->glyphOffsets[h]), 8);
    }
    if (face->capHeight <= 0) face->capHeight = face->ascender;
    // No table holds the stem width; the weight class predicts it well enough for a reader that
    // substitutes a font (ours is always embedded).
    const int weight = face->os2.size() >= 6 ? Get16(face->os2, 4) : 400;
    face->stemV = std::max(10, 10 + 220 * (std::clamp(weight, 100, 900) - 50) / 900);
    face->flags = DescriptorFlags(*face, ft);
    return face;
}

}  // namespace pdflib
