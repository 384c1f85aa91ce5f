// What a PDF font needs of a TrueType-outline face, read out of the FT_Face once: the tables a
// subset is made from, the descriptor's metrics and the glyph-to-character map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct FT_FaceRec_* FT_Face;

namespace pdflib {

struct TrueTypeFace {
    std::string identity;        // FaceIdentity() of the face it was read from
    std::string postScriptName;  // usable as a PDF name as it is
    std::string familyName, styleName;

    uint16_t numGlyphs = 0;
    uint16_t numberOfHMetrics = 0;
    uint16_t unitsPerEm = 0;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int16_t ascender = 0, descender = 0, capHeight = 0;
    double italicAngle = 0;
    int flags = 0;  // the descriptor's /Flags
    int stemV = 0;

    // Glyph g is glyf[glyphOffsets[g], glyphOffsets[g + 1]); a damaged range reads as empty.
    std::vector<uint32_t> glyphOffsets;
    // The outlines, in the font file mapped where FreeType read the face from one (a subset takes
    // a few of its thousands of glyphs), else in a copy; glyfBytes owns them either way.
    std::span<const uint8_t> glyf;
    std::shared_ptr<const void> glyfBytes;
    std::vector<uint8_t> hmtx, head, hhea, maxp, os2, cvt, fpgm, prep, post;
    // The character the face's own map gives for each glyph (the lowest), 0 for none.
    std::vector<uint32_t> characterOf;

    uint16_t Advance(uint32_t glyph) const;
    size_t GlyphSize(uint32_t glyph) const;
    size_t Bytes() const;
};

// A key naming the face's font data (not the FT_Face object): two FT_Faces of one file agree.
// Nothing when the face is not an SFNT with TrueType outlines.
std::optional<std::string> FaceIdentity(FT_Face face);

// Nothing when the face cannot be embedded: no 'glyf' outlines, a variable font, tables missing or
// inconsistent. Throws std::bad_alloc.
std::shared_ptr<const TrueTypeFace> ReadTrueTypeFace(FT_Face face, std::string identity);

}  // namespace pdflib
