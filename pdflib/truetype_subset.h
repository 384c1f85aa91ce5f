// A TrueType font program holding only some glyphs of a face, each under its own glyph id, so
// that a PDF can show it by id (CIDToGIDMap /Identity).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pdflib/truetype_face.h"

namespace pdflib {

// `used` with glyph 0 (shown for anything missing) and every component of a composite glyph,
// sorted, without repeats and without ids the face lacks. Throws std::bad_alloc.
std::vector<uint16_t> GlyphsToKeep(const TrueTypeFace& face, std::span<const uint32_t> used);

// The font program: glyphs up to the last kept one, every other glyph empty in glyf and loca (long
// offsets), unused metrics zero, hinting tables as they were, and small cmap, name and post tables
// of its own. `keep` comes from GlyphsToKeep. Throws std::bad_alloc.
std::vector<uint8_t> SubsetFontProgram(const TrueTypeFace& face, std::span<const uint16_t> keep);

}  // namespace pdflib
