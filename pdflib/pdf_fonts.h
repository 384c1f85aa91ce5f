// The fonts of one PDF document: TrueType faces embedded as subsets, shown by glyph id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pdflib/pdf_object_sink.h"

typedef struct FT_FaceRec_* FT_Face;

namespace pdflib {

class PdfFonts {
public:
    PdfFonts();
    ~PdfFonts();
    PdfFonts(const PdfFonts&) = delete;
    PdfFonts& operator=(const PdfFonts&) = delete;

    // The document's number for `face` (0, 1, ... in the order first seen; the page names it
    // "/F<number>" in its resources), or -1 when this writer cannot embed it (no TrueType
    // outlines, unreadable tables): the caller then writes the document another way. The face
    // is only read during the call (the caller holds Cairo's lock on it).
    int FaceFor(FT_Face face);
    // The page shows `glyph` of font `font`; `text` (UTF-8, may be empty) is what it stands for
    // (empty: the face's own character map decides, as far as it can).
    void UseGlyph(int font, uint32_t glyph, std::string_view text);
    // The glyph's advance in thousandths of the em, unrounded: the page positions glyphs relative
    // to it (TJ adjustments). The document declares it cut to whole thousandths, as pages written
    // before did, so that text lands exactly where it did.
    double Width(int font, uint32_t glyph) const;
    // Writes every font (Type 0 font with Identity-H encoding, CIDFontType2 descendant with
    // CIDToGIDMap /Identity so a shown 2-byte code is the glyph id, descriptor, subset font
    // file, ToUnicode map) and returns the Type 0 fonts' object numbers in font order; nullopt
    // when a font cannot be written (the caller then writes the document another way).
    std::optional<std::vector<int>> Write(PdfObjectSink& sink);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace pdflib
