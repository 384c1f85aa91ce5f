/*
 * Cuts a TrueType face down to the glyphs a document shows. GlyphsToKeep first widens the used ids
 * to a closed, sorted set, and SubsetFontProgram then takes that set and builds a complete font
 * file from it. Glyph ids stay as they are, so composite glyphs are copied without rewriting their
 * references and dropped glyphs become empty entries. The helpers each build one table from the
 * face and the same set, so glyph count, metrics and offsets must agree among them. The file's
 * checksum goes in last, over the finished bytes.
 */
#include "pdflib/truetype_subset.h"

#include <algorithm>
#include <array>
#include <string>

#include "pdflib/sfnt_bytes.h"

namespace pdflib {

namespace {

using sfnt::Get16;
using sfnt::Put16;
using sfnt::Put32;
using sfnt::Set16;
using sfnt::Set32;

// Flags of a composite glyph's component records.
constexpr uint16_t kArgsAreWords = 0x0001, kHasScale = 0x0008, kMoreComponents = 0x0020,
                   kHasXYScale = 0x0040, kHasTwoByTwo = 0x0080;

// The glyph ids a composite glyph is assembled from, in record order and unchecked against the
// glyph count. A simple glyph, whose contour count is not negative, and one shorter than the
// 10-byte header give an empty list.
std::vector<uint16_t> ComponentsOf(const TrueTypeFace& face, uint32_t glyph) {
    std::vector<uint16_t> components;
    const size_t size = face.GlyphSize(glyph);
    if (size < 10) return components;
    const std::span<const uint8_t> data(face.glyf.data() + face.glyphOffsets[glyph], size);
    if (sfnt::GetS16(data, 0) >= 0) return components;
    size_t at = 10;
    // Flags start as "more" so that the first record is read. Records vary in length: flags 0x0029
    // (word arguments, one scale, more to come) take 4 + 4 + 2 bytes, which moves `at` from 10 to
    // 20.
    for (uint16_t flags = kMoreComponents; (flags & kMoreComponents) != 0 && at + 4 <= size;) {
        flags = Get16(data, at);
        components.push_back(Get16(data, at + 2));
        at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kHasScale) at += 2;
        else if (flags & kHasXYScale) at += 4;
        else if (flags & kHasTwoByTwo) at += 8;
    }
    return components;
}

// The sum of big-endian 32-bit words, wrapping at 2^32. A short last word is filled with zeros, so
// a table sums to the same value before and after its padding: bytes 00 00 00 01 02 give
// 0x02000001.
uint32_t Checksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (size_t at = 0; at < bytes.size(); at += 4) {
        uint32_t word = 0;
        for (size_t i = 0; i < 4; ++i) word = (word << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
        sum += word;
    }
    return sum;
}

struct Table {
    std::array<char, 4> tag;
    std::vector<uint8_t> data;
};

// Metrics of glyphs [0, glyphCount), laid out as in the face (long metrics first).
std::vector<uint8_t> HorizontalMetrics(const TrueTypeFace& face, std::span<const uint16_t> keep,
                                       size_t glyphCount, size_t longMetrics) {
    // Dropped glyphs keep zeroed slots, because metrics are found by glyph id. Ten glyphs with
    // four long metrics take 4 * 4 + 6 * 2 = 28 bytes.
    std::vector<uint8_t> hmtx(longMetrics * 4 + (glyphCount - longMetrics) * 2, 0);
    const auto copy = [&](size_t at, size_t bytes) {
        for (size_t i = at; i < at + bytes && i < face.hmtx.size(); ++i) hmtx[i] = face.hmtx[i];
    };
    for (uint16_t g : keep) {
        // A glyph at or past longMetrics occurs only when that is the face's own count, so its
        // side bearing has the same offset in both tables.
        if (g < longMetrics) copy(g * size_t{4}, 4);
        else copy(longMetrics * 4 + (g - longMetrics) * 2, 2);
    }
    // The last long metric's advance is every later glyph's advance too.
    copy((longMetrics - 1) * 4, 2);
    return hmtx;
}

// A (3, 1) format 4 map of the kept glyphs' characters: readers do not need it for a font shown by
// glyph id, but some look for one.
std::vector<uint8_t> CharacterMap(const TrueTypeFace& face, std::span<const uint16_t> keep) {
    std::vector<std::pair<uint16_t, uint16_t>> codes;  // character, glyph
    for (uint16_t g : keep)
        if (face.characterOf[g] != 0 && face.characterOf[g] < 0xFFFF)
            codes.emplace_back(static_cast<uint16_t>(face.characterOf[g]), g);
    // Format 4 wants segments in ascending order, and sorting also brings consecutive characters
    // together so that they can share one.
    std::sort(codes.begin(), codes.end());
    struct Segment {
        uint16_t start, end, delta;
    };
    std::vector<Segment> segments;
    for (const auto& [code, glyph] : codes) {
        // The difference wraps at 16 bits, as the reader's addition does: character 65 shown by
        // glyph 36 gives 0xFFE3. A run of characters stays in one segment while this value does
        // not change.
        const uint16_t delta = static_cast<uint16_t>(glyph - code);
        if (!segments.empty() && segments.back().end + 1 == code && segments.back().delta == delta)
            segments.back().end = code;
        else
            segments.push_back({code, code, delta});
    }
    // The format requires a last segment ending at 0xFFFF; its delta of 1 wraps to glyph 0. The
    // filter above leaves that character out so that it cannot clash.
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const size_t count = segments.size();
    // The binary search fields come from the largest power of two not above the segment count.
    // Five segments give power 4 and log 2, written as 8, 2 and 2.
    size_t power = 1, log = 0;
    while (power * 2 <= count) power *= 2, ++log;
    std::vector<uint8_t> cmap;
    Put16(cmap, 0);  // version
    Put16(cmap, 1);  // one subtable
    Put16(cmap, 3);
    Put16(cmap, 1);
    Put32(cmap, 12);
    Put16(cmap, 4);
    // Subtable length: 14 bytes of fields, 2 reserved, and four 16-bit values for each segment.
    Put16(cmap, static_cast<uint32_t>(16 + count * 8));
    Put16(cmap, 0);  // language
    Put16(cmap, static_cast<uint32_t>(count * 2));
    Put16(cmap, static_cast<uint32_t>(power * 2));
    Put16(cmap, static_cast<uint32_t>(log));
    Put16(cmap, static_cast<uint32_t>((count - power) * 2));
    for (const Segment& s : segments) Put16(cmap, s.end);
    Put16(cmap, 0);  // reserved
    for (const Segment& s : segments) Put16(cmap, s.start);
    for (const Segment& s : segments) Put16(cmap, s.delta);
    for (size_t i = 0; i < count; ++i) Put16(cmap, 0);  // no glyph id arrays
    return cmap;
}

// Family, style, full and PostScript names, which readers show and FreeType reports.
std::vector<uint8_t> NameTable(const TrueTypeFace& face) {
    const std::string family = face.familyName.empty() ? face.postScriptName : face.familyName;
    const std::string style = face.styleName.empty() ? "Regular" : face.styleName;
    const std::array<std::pair<uint16_t, std::string>, 4> names{
        {{1, family}, {2, style}, {4, family + " " + style}, {6, face.postScriptName}}};
    std::vector<uint8_t> name;
    Put16(name, 0);
    Put16(name, names.size());
    // The strings begin after the 6-byte header and the 12-byte records, at 54 for four names.
    Put16(name, static_cast<uint32_t>(6 + names.size() * 12));
    size_t offset = 0;
    for (const auto& [id, text] : names) {
        Put16(name, 3);
        Put16(name, 1);
        Put16(name, 0x409);
        Put16(name, id);
        Put16(name, static_cast<uint32_t>(text.size() * 2));
        Put16(name, static_cast<uint32_t>(offset));
        offset += text.size() * 2;
    }
    // The strings follow in the order of their records, since the offsets were added up that way.
    // Each character becomes one UTF-16 unit, hence the doubled lengths.
    for (const auto& entry : names)
        for (char c : entry.second) Put16(name, static_cast<unsigned char>(c));
    return name;
}

// Version 3: no glyph names, the rest as the face has it.
std::vector<uint8_t> PostTable(const TrueTypeFace& face) {
    // A missing or short table leaves the remaining fields zero.
    std::vector<uint8_t> post(32, 0);
    std::copy_n(face.post.begin(), std::min<size_t>(face.post.size(), 32), post.begin());
    Set32(post, 0, 0x00030000);
    return post;
}

}  // namespace

// Follows component references from glyph 0 and the used glyphs until nothing new turns up. Ids
// outside the face are dropped.
std::vector<uint16_t> GlyphsToKeep(const TrueTypeFace& face, std::span<const uint32_t> used) {
    std::vector<bool> kept(face.numGlyphs, false);
    std::vector<uint16_t> pending{0};
    for (uint32_t g : used)
        if (g < face.numGlyphs) pending.push_back(static_cast<uint16_t>(g));
    std::vector<uint16_t> keep;
    while (!pending.empty()) {
        const uint16_t g = pending.back();
        pending.pop_back();
        // A glyph can be pending more than once; this test removes duplicates and ends the walk if
        // components refer to each other in a circle.
        if (kept[g]) continue;
        kept[g] = true;
        keep.push_back(g);
        for (uint16_t component : ComponentsOf(face, g))
            if (component < face.numGlyphs && !kept[component]) pending.push_back(component);
    }
    // SubsetFontProgram takes the last id as the highest and walks the list in step with a rising
    // glyph id.
    std::sort(keep.begin(), keep.end());
    return keep;
}

std::vector<uint8_t> SubsetFontProgram(const TrueTypeFace& face, std::span<const uint16_t> keep) {
    // Glyphs after the last kept one are left out altogether: ids stay as they were, and loca and
    // hmtx shrink from the face's thousands of glyphs to the few hundred a chart's text reaches.
    const size_t glyphCount = size_t{keep.back()} + 1;
    const size_t longMetrics = std::min<size_t>(face.numberOfHMetrics, glyphCount);
    std::vector<uint8_t> glyf, loca;
    loca.reserve((glyphCount + 1) * 4);
    size_t next = 0;  // the next kept glyph in `keep`
    // Each offset is written before its glyph's data, so a dropped glyph starts where the next one
    // does and reads as empty. Keeping 0 and 3 with sizes 50 and 20 gives offsets 0, 52, 52, 52
    // and, from the closing entry, 72.
    for (uint32_t g = 0; g < glyphCount; ++g) {
        Put32(loca, static_cast<uint32_t>(glyf.size()));
        if (next < keep.size() && keep[next] == g) {
            ++next;
            if (const size_t size = face.GlyphSize(g); size > 0) {
                const uint8_t* start = face.glyf.data() + face.glyphOffsets[g];
                glyf.insert(glyf.end(), start, start + size);
                glyf.resize((glyf.size() + 3) & ~size_t{3}, 0);
            }
        }
    }
    Put32(loca, static_cast<uint32_t>(glyf.size()));

    std::vector<uint8_t> head = face.head;
    head.resize(54);
    Set32(head, 8, 0);  // checkSumAdjustment, set once the file is whole
    Set16(head, 50, 1);  // long loca offsets
    std::vector<uint8_t> hhea = face.hhea, maxp = face.maxp;
    // Both counts must match the shortened hmtx and loca, or readers would look past their ends.
    Set16(hhea, 34, static_cast<uint32_t>(longMetrics));
    Set16(maxp, 4, static_cast<uint32_t>(glyphCount));

    std::vector<Table> tables;
    tables.push_back({{'O', 'S', '/', '2'}, face.os2});
    tables.push_back({{'c', 'm', 'a', 'p'}, CharacterMap(face, keep)});
    tables.push_back({{'c', 'v', 't', ' '}, face.cvt});
    tables.push_back({{'f', 'p', 'g', 'm'}, face.fpgm});
    tables.push_back({{'g', 'l', 'y', 'f'}, std::move(glyf)});
    tables.push_back({{'h', 'e', 'a', 'd'}, std::move(head)});
    tables.push_back({{'h', 'h', 'e', 'a'}, std::move(hhea)});
    tables.push_back({{'h', 'm', 't', 'x'}, HorizontalMetrics(face, keep, glyphCount, longMetrics)});
    tables.push_back({{'l', 'o', 'c', 'a'}, std::move(loca)});
    tables.push_back({{'m', 'a', 'x', 'p'}, std::move(maxp)});
    tables.push_back({{'n', 'a', 'm', 'e'}, NameTable(face)});
    tables.push_back({{'p', 'o', 's', 't'}, PostTable(face)});
    tables.push_back({{'p', 'r', 'e', 'p'}, face.prep});
    // Optional tables the face lacks are left out; glyf stays even when every kept glyph is empty.
    std::erase_if(tables, [](const Table& t) {
        return t.data.empty() && std::string_view(t.tag.data(), 4) != "glyf";
    });
    // Readers may search the directory by tag, which needs ascending order.
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });

    const size_t count = tables.size();
    size_t power = 1, log = 0;
    while (power * 2 <= count) power *= 2, ++log;
    std::vector<uint8_t> font;
    Put32(font, 0x00010000);
    Put16(font, static_cast<uint32_t>(count));
    Put16(font, static_cast<uint32_t>(power * 16));
    Put16(font, static_cast<uint32_t>(log));
    Put16(font, static_cast<uint32_t>((count - power) * 16));
    // Data starts after the 12-byte header and 16 bytes per table: at 220 for 13 tables.
    size_t offset = 12 + count * 16;
    size_t headOffset = 0;
    for (const Table& t : tables) {
        for (char c : t.tag) font.push_back(static_cast<uint8_t>(c));
        Put32(font, Checksum(t.data));
        Put32(font, static_cast<uint32_t>(offset));
        // The directory holds the unpadded length, while the running offset advances by the padded
        // one.
        Put32(font, static_cast<uint32_t>(t.data.size()));
        if (std::string_view(t.tag.data(), 4) == "head") headOffset = offset;
        offset += (t.data.size() + 3) & ~size_t{3};
    }
    font.reserve(offset);
    // Same order and padding as in the directory loop, otherwise the recorded offsets would miss
    // their tables.
    for (const Table& t : tables) {
        font.insert(font.end(), t.data.begin(), t.data.end());
        font.resize((font.size() + 3) & ~size_t{3}, 0);
    }
    // Computed while the field is still zero, so that the finished file sums to 0xB1B0AFBA. The
    // directory's checksum for head was also taken with zero there, as the format defines it.
    Set32(font, headOffset + 8, 0xB1B0AFBA - Checksum(font));
    return font;
}

}  // namespace pdflib
