/*
 * Turns a face's 'cmap' table around, from character-to-glyph into glyph-to-lowest-character.
 * CharactersOfGlyphs picks one subtable by preference and hands its bytes, with the result vector,
 * to the reader for its format. Both readers walk character ranges, work out each glyph and pass
 * the pair to Note, which decides what is kept. Offsets inside a reader count from the start of
 * the subtable, not of the table.
 */
#include "pdflib/character_map.h"

#include <algorithm>

#include "pdflib/sfnt_bytes.h"

namespace pdflib {

namespace {

using sfnt::Get16;
using sfnt::Get32;

// A damaged table cannot make the walk take long.
constexpr size_t kMaxSteps = size_t{1} << 22;

// Zero in the result means "no character", so U+0000 cannot be recorded, and glyph 0 is the
// missing glyph. If U+0041 and U+00C0 both map to glyph 36, it keeps 0x41 whichever comes first.
void Note(std::vector<uint32_t>& characterOf, uint32_t c, uint32_t glyph) {
    if (glyph == 0 || glyph >= characterOf.size() || c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return;
    if (characterOf[glyph] == 0 || c < characterOf[glyph]) characterOf[glyph] = c;
}

void ReadFormat4(std::span<const uint8_t> t, std::vector<uint32_t>& characterOf) {
    const size_t segments = Get16(t, 6) / 2;
    const size_t ends = 14, starts = ends + segments * 2 + 2, deltas = starts + segments * 2,
                 rangeOffsets = deltas + segments * 2;
    // The 2 bytes between ends and starts are padding. Two segments put the arrays at 14, 20, 24
    // and 28, so the subtable needs at least 32 bytes.
    if (rangeOffsets + segments * 2 > t.size()) return;
    size_t steps = 0;
    for (size_t s = 0; s < segments; ++s) {
        const uint32_t start = Get16(t, starts + s * 2), end = Get16(t, ends + s * 2);
        const uint16_t delta = Get16(t, deltas + s * 2);
        const size_t rangeOffsetAt = rangeOffsets + s * 2;
        const uint16_t rangeOffset = Get16(t, rangeOffsetAt);
        // The step count runs on across segments, so overlapping ranges share one limit. U+FFFF is
        // left out, as it only closes the segment list.
        for (uint32_t c = start; c <= end && c < 0xFFFF && ++steps < kMaxSteps; ++c) {
            uint32_t glyph = 0;
            if (rangeOffset == 0) {
                // The delta works modulo 65536: 0x41 + 0xFFE3 = 0x10024, which gives glyph 0x24.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The range offset counts from its own place in the table. A 0 found there must
                // stay 0, or adding the delta would make a missing glyph look real.
                glyph = Get16(t, rangeOffsetAt + rangeOffset + (c - start) * 2);
                if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
            }
            Note(characterOf, c, glyph);
        }
    }
}

void ReadFormat12(std::span<const uint8_t> t, std::vector<uint32_t>& characterOf) {
    const uint32_t groups = Get32(t, 12);
    // Dividing avoids an overflow in groups * 12, and the min keeps a table under 16 bytes from
    // wrapping the subtraction. A 40-byte table admits two groups.
    if (groups > (t.size() - std::min<size_t>(t.size(), 16)) / 12) return;
    size_t steps = 0;
    for (uint32_t i = 0; i < groups; ++i) {
        const size_t at = 16 + size_t{i} * 12;
        const uint32_t start = Get32(t, at), end = std::min<uint32_t>(Get32(t, at + 4), 0x10FFFF),
                       startGlyph = Get32(t, at + 8);
        for (uint32_t c = start; c <= end && ++steps < kMaxSteps; ++c) {
            const uint64_t glyph = uint64_t{startGlyph} + (c - start);
            // Glyphs rise with the characters in a group, so the first one out of range ends it.
            // The 64-bit sum cannot wrap back into range.
            if (glyph >= characterOf.size()) break;
            Note(characterOf, c, static_cast<uint32_t>(glyph));
        }
    }
}

}  // namespace

std::vector<uint32_t> CharactersOfGlyphs(std::span<const uint8_t> cmap, uint16_t numGlyphs) {
    std::vector<uint32_t> characterOf(numGlyphs, 0);
    // Subtables by preference: Windows full Unicode, Unicode full range, Windows BMP, Unicode BMP,
    // Windows symbol.
    struct Choice {
        uint16_t platform, encoding, format;
    };
    static constexpr Choice kPreferred[] = {{3, 10, 12}, {0, 4, 12}, {0, 6, 12}, {0, 3, 12}, {3, 1, 4},
                                            {0, 3, 4},   {0, 2, 4},  {0, 1, 4},  {0, 0, 4},  {3, 0, 4}};
    const size_t tables = Get16(cmap, 2);
    // Preference is the outer loop, so it outranks the order of records in the table. The first
    // match ends the search, and subtables are not merged.
    for (const Choice& choice : kPreferred) {
        for (size_t i = 0; i < tables; ++i) {
            const size_t record = 4 + i * 8;
            if (Get16(cmap, record) != choice.platform || Get16(cmap, record + 2) != choice.encoding) continue;
            const size_t offset = Get32(cmap, record + 4);
            if (offset >= cmap.size() || Get16(cmap, offset) != choice.format) continue;
            const std::span<const uint8_t> subtable = cmap.subspan(offset);
            if (choice.format == 12) ReadFormat12(subtable, characterOf);
            else ReadFormat4(subtable, characterOf);
            return characterOf;
        }
    }
    return characterOf;
}

}  // namespace pdflib
