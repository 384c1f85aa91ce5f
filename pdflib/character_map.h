// A face's character map read backwards, straight from its 'cmap' table: for each glyph the lowest
// character that maps to it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pdflib {

// From the Unicode subtable FreeType would choose (full-range format 12 before BMP format 4), else
// the symbol subtable (characters U+F020 and on). 0 for a glyph no character maps to; all zero
// for a table that has none of these. Throws std::bad_alloc.
std::vector<uint32_t> CharactersOfGlyphs(std::span<const uint8_t> cmap, uint16_t numGlyphs);

}  // namespace pdflib
