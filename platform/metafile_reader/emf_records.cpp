/*
 * Decodes one EMF record at a time into a typed struct, or into a string that says why the record
 * is malformed. `DecodeEmfRecord` looks at the type word and passes the whole record to the
 * decoder for that layout, because offsets inside a record count from its first byte. A decoder
 * first compares the record's size with its fixed part, then reads the fields in file order from
 * byte 8, past type and size. Counts and offsets found on the way are checked before they size a
 * vector or start a second reader. Nothing is kept between calls, so records can be decoded in any
 * order.
 */
#include "platform/metafile_reader/emf_records.h"

#include "platform/metafile_reader/byte_reader.h"
#include "platform/metafile_reader/record_types.h"

namespace platform::metafile_reader {

namespace {

using Result = std::variant<EmfRecord, std::string>;

// Each read moves the reader on by four bytes, so the order of the assignments is the file layout.
// The same holds for the helpers and decoders below.
PointL ReadPoint(ByteReader& r) {
    PointL p;
    p.x = r.I32();
    p.y = r.I32();
    return p;
}
SizeL ReadSize(ByteReader& r) {
    SizeL s;
    s.cx = r.I32();
    s.cy = r.I32();
    return s;
}
RectL ReadRect(ByteReader& r) {
    RectL b;
    b.left = r.I32();
    b.top = r.I32();
    b.right = r.I32();
    b.bottom = r.I32();
    return b;
}
XForm ReadXForm(ByteReader& r) {
    XForm x;
    x.eM11 = r.F32();
    x.eM12 = r.F32();
    x.eM21 = r.F32();
    x.eM22 = r.F32();
    x.eDx = r.F32();
    x.eDy = r.F32();
    return x;
}

// A block of `count` items of `itemSize` bytes at `offset` lies inside the record, past its fixed
// part.
bool BlockInside(uint64_t offset, uint64_t count, uint64_t itemSize, size_t fixedEnd, size_t recordSize) {
    // With nothing to store the offset has no meaning, so any value passes.
    if (count == 0) return true;
    // Must come before the subtraction below, which would wrap for an offset past the record's
    // end.
    if (offset < fixedEnd || offset > recordSize) return false;
    // Dividing avoids the overflow that `count * itemSize` could run into. Offset 88 in a 100-byte
    // record leaves 12 bytes, so 6 two-byte items pass and 7 do not.
    return count <= (recordSize - offset) / itemSize;
}

std::string TooShort(size_t need) { return "shorter than its " + std::to_string(need) + " fixed bytes"; }

Result Header(std::span<const uint8_t> rec) {
    constexpr size_t kFixed = 88;
    if (rec.size() < kFixed) return TooShort(kFixed);
    ByteReader r(rec, 8);
    EmrHeader h;
    h.Bounds = ReadRect(r);
    h.Frame = ReadRect(r);
    h.RecordSignature = r.U32();
    h.Version = r.U32();
    h.Bytes = r.U32();
    h.Records = r.U32();
    h.Handles = r.U16();
    h.Reserved = r.U16();
    h.nDescription = r.U32();
    h.offDescription = r.U32();
    h.nPalEntries = r.U32();
    h.Device = ReadSize(r);
    h.Millimeters = ReadSize(r);
    if (h.nDescription != 0) {
        // `nDescription` counts UTF-16 units, not bytes, hence the item size of 2.
        if (!BlockInside(h.offDescription, h.nDescription, 2, kFixed, rec.size()))
            return std::string("description outside the record");
        ByteReader d(rec, h.offDescription);
        h.Description = d.Utf16(h.nDescription);
    }
    return EmfRecord{std::move(h)};
}

Result Eof(std::span<const uint8_t> rec) {
    if (rec.size() < 20) return TooShort(20);
    ByteReader r(rec, 8);
    EmrEof e;
    e.nPalEntries = r.U32();
    e.offPalEntries = r.U32();
    // The palette sits between the two fields just read and `SizeLast`, so it may start at 16
    // although the smallest record has 20 bytes.
    if (!BlockInside(e.offPalEntries, e.nPalEntries, 4, 16, rec.size())) return std::string("palette outside the record");
    // `SizeLast` is found from the end because a palette pushes it back. In a record of 20 bytes
    // it is at offset 16.
    ByteReader last(rec, rec.size() - 4);
    e.SizeLast = last.U32();
    return EmfRecord{e};
}

Result Poly(std::span<const uint8_t> rec, bool sixteen) {
    if (rec.size() < 28) return TooShort(28);
    ByteReader r(rec, 8);
    EmrPoly p;
    p.Bounds = ReadRect(r);
    const uint32_t count = r.U32();
    // Checked before the resize, so a wild count cannot ask for a huge allocation. A 44-byte
    // record has 16 bytes left here: four 16-bit points or two 32-bit ones.
    if (!r.Holds(count, sixteen ? 4 : 8)) return "Count " + std::to_string(count) + " beyond the record";
    p.points.resize(count);
    for (PointL& pt : p.points) {
        if (sixteen) {
            // `I16` keeps the sign when widened, so 0xFFFF becomes -1 and not 65535.
            pt.x = r.I16();
            pt.y = r.I16();
        } else {
            pt = ReadPoint(r);
        }
    }
    return EmfRecord{std::move(p)};
}

Result CreatePen(std::span<const uint8_t> rec) {
    if (rec.size() < 28) return TooShort(28);
    ByteReader r(rec, 8);
    EmrCreatePen p;
    p.ihPen = r.U32();
    p.lopnStyle = r.U32();
    p.lopnWidth = r.I32();
    // Reading it moves the reader to offset 24, where the colour is.
    r.I32();  // the width's y, unused by the format
    p.lopnColor = r.U32();
    return EmfRecord{p};
}

Result ExtCreatePen(std::span<const uint8_t> rec) {
    // Type and size plus eleven 32-bit fields, the last being the number of style entries: 8 + 44
    // = 52.
    constexpr size_t kFixed = 52;
    if (rec.size() < kFixed) return TooShort(kFixed);
    ByteReader r(rec, 8);
    EmrExtCreatePen p;
    p.ihPen = r.U32();
    p.offBmi = r.U32();
    p.cbBmi = r.U32();
    p.offBits = r.U32();
    p.cbBits = r.U32();
    p.elpPenStyle = r.U32();
    p.elpWidth = r.U32();
    p.elpBrushStyle = r.U32();
    p.elpColor = r.U32();
    p.elpHatch = r.U32();
    const uint32_t entries = r.U32();
    if (!r.Holds(entries, 4)) return "elpNumEntries " + std::to_string(entries) + " beyond the record";
    p.elpStyleEntry.resize(entries);
    for (uint32_t& e : p.elpStyleEntry) e = r.U32();
    // The brush bitmap is only checked for its place. The struct keeps offsets relative to the
    // record, not the bytes. The sizes are byte counts, hence item size 1.
    if (!BlockInside(p.offBmi, p.cbBmi, 1, kFixed, rec.size()) || !BlockInside(p.offBits, p.cbBits, 1, kFixed, rec.size()))
        return std::string("brush bitmap outside the record");
    return EmfRecord{std::move(p)};
}

Result CreateBrush(std::span<const uint8_t> rec) {
    if (rec.size() < 24) return TooShort(24);
    ByteReader r(rec, 8);
    EmrCreateBrushIndirect b;
    b.ihBrush = r.U32();
    b.lbStyle = r.U32();
    b.lbColor = r.U32();
    b.lbHatch = r.U32();
    return EmfRecord{b};
}

Result CreateFont(std::span<const uint8_t> rec) {
    constexpr size_t kFixed = 8 + 4 + 92;  // the LOGFONT part; the longer forms follow it
    if (rec.size() < kFixed) return TooShort(kFixed);
    ByteReader r(rec, 8);
    EmrExtCreateFontIndirectW f;
    f.ihFonts = r.U32();
    f.lfHeight = r.I32();
    f.lfWidth = r.I32();
    f.lfEscapement = r.I32();
    f.lfOrientation = r.I32();
    f.lfWeight = r.I32();
    f.lfItalic = r.U8();
    f.lfUnderline = r.U8();
    f.lfStrikeOut = r.U8();
    f.lfCharSet = r.U8();
    f.lfOutPrecision = r.U8();
    f.lfClipPrecision = r.U8();
    f.lfQuality = r.U8();
    f.lfPitchAndFamily = r.U8();
    f.lfFaceName = r.Utf16(32);
    // The field holds 32 units whatever the name's length. The name is cut at the first NUL, and
    // one that fills the field without a NUL keeps all 32.
    f.lfFaceName.resize(f.lfFaceName.find(u'\0') == std::u16string::npos ? f.lfFaceName.size() : f.lfFaceName.find(u'\0'));
    return EmfRecord{std::move(f)};
}

template <typename T>
Result OneValue(std::span<const uint8_t> rec) {
    if (rec.size() < 12) return TooShort(12);
    ByteReader r(rec, 8);
    T v;
    // The branch has to be `if constexpr`: each of the two structs lacks the other's member, so a
    // plain `if` would not compile.
    if constexpr (std::is_same_v<T, EmrObjectIndex>) v.ihObject = r.U32();
    else v.value = r.U32();
    return EmfRecord{v};
}

Result Point(std::span<const uint8_t> rec) {
    if (rec.size() < 16) return TooShort(16);
    ByteReader r(rec, 8);
    return EmfRecord{EmrPoint{ReadPoint(r)}};
}

Result Extent(std::span<const uint8_t> rec) {
    if (rec.size() < 16) return TooShort(16);
    ByteReader r(rec, 8);
    return EmfRecord{EmrExtent{ReadSize(r)}};
}

Result Box(std::span<const uint8_t> rec) {
    if (rec.size() < 24) return TooShort(24);
    ByteReader r(rec, 8);
    return EmfRecord{EmrBox{ReadRect(r)}};
}

Result ExtTextOutW(std::span<const uint8_t> rec) {
    // The size without the rectangle. With it the fixed part is 76 bytes, which the `Ok()` test
    // below covers.
    if (rec.size() < 60) return TooShort(60);
    ByteReader r(rec, 8);
    EmrExtTextOutW t;
    t.Bounds = ReadRect(r);
    t.iGraphicsMode = r.U32();
    t.exScale = r.F32();
    t.eyScale = r.F32();
    t.Reference = ReadPoint(r);
    t.Chars = r.U32();
    t.offString = r.U32();
    t.Options = r.U32();
    // With ETO_NO_RECT the rectangle is absent from the file rather than zero, so `offDx` is at
    // offset 56 instead of 72.
    if (!(t.Options & ETO_NO_RECT)) t.Rectangle = ReadRect(r);
    t.offDx = r.U32();
    if (!r.Ok()) return std::string("shorter than its fixed fields");
    // 60 or 76, depending on the rectangle; string and spacing may not start before it.
    const size_t fixedEnd = r.Position();
    if (!BlockInside(t.offString, t.Chars, 2, fixedEnd, rec.size())) return std::string("string outside the record");
    // The spacing array holds one value per character, two with ETO_PDY.
    const uint64_t dxSize = (t.Options & 0x2000) ? 8 : 4;
    // Zero means no spacing array and has to be let through here, since `BlockInside` would refuse
    // it as lying in the fixed part. Three characters need 12 bytes of spacing, or 24 with two
    // values each.
    if (t.offDx != 0 && !BlockInside(t.offDx, t.Chars, dxSize, fixedEnd, rec.size()))
        return std::string("character spacing outside the record");
    // With `Chars` 0 the offset went unchecked and may lie past the end. The reader then starts
    // out failed and still yields the empty text wanted.
    ByteReader s(rec, t.offString);
    t.text = s.Utf16(t.Chars);
    return EmfRecord{std::move(t)};
}

Result Transform(std::span<const uint8_t> rec, bool modify) {
    const size_t need = modify ? 36 : 32;
    if (rec.size() < need) return TooShort(need);
    ByteReader r(rec, 8);
    EmrTransform t;
    t.Xform = ReadXForm(r);
    if (modify) {
        t.ModifyWorldTransformMode = r.U32();
        // Only modes 1 to 4 get through. For a plain set there is no mode in the record and the
        // field stays 0.
        if (t.ModifyWorldTransformMode < MWT_IDENTITY || t.ModifyWorldTransformMode > MWT_SET)
            return "ModifyWorldTransformMode " + std::to_string(t.ModifyWorldTransformMode) + " unknown";
    }
    return EmfRecord{t};
}

Result Comment(std::span<const uint8_t> rec) {
    if (rec.size() < 12) return TooShort(12);
    ByteReader r(rec, 8);
    EmrComment c;
    c.DataSize = r.U32();
    // The size test above keeps `rec.size() - 12` from wrapping.
    if (c.DataSize > rec.size() - 12) return "DataSize " + std::to_string(c.DataSize) + " beyond the record";
    // The identifier is part of the data that `DataSize` counts, so shorter data has none.
    if (c.DataSize >= 4) c.CommentIdentifier = r.U32();
    return EmfRecord{c};
}

Result Bitmap(std::span<const uint8_t> rec, bool stretch) {
    const size_t fixed = stretch ? 80 : 100;
    if (rec.size() < fixed) return TooShort(fixed);
    ByteReader r(rec, 8);
    EmrBitmap b;
    b.Bounds = ReadRect(r);
    // Jumps over the fields between the bounds and the source bitmap's, which start at offset 48
    // when stretching and at 84 otherwise. A record without a source has zero sizes and passes the
    // checks below.
    r.Skip(stretch ? 24 : 60);
    b.offBmiSrc = r.U32();
    b.cbBmiSrc = r.U32();
    b.offBitsSrc = r.U32();
    b.cbBitsSrc = r.U32();
    if (!BlockInside(b.offBmiSrc, b.cbBmiSrc, 1, fixed, rec.size()) ||
        !BlockInside(b.offBitsSrc, b.cbBitsSrc, 1, fixed, rec.size()))
        return std::string("bitmap outside the record");
    return EmfRecord{b};
}

}  // namespace

std::variant<EmfRecord, std::string> DecodeEmfRecord(std::span<const uint8_t> rec) {
    if (rec.size() < 8) return TooShort(8);
    ByteReader head(rec);
    switch (head.U32()) {
        case EMR_HEADER: return Header(rec);
        case EMR_EOF: return Eof(rec);
        case EMR_POLYGON:
        case EMR_POLYLINE: return Poly(rec, false);
        case EMR_POLYGON16:
        case EMR_POLYLINE16: return Poly(rec, true);
        case EMR_CREATEPEN: return CreatePen(rec);
        case EMR_EXTCREATEPEN: return ExtCreatePen(rec);
        case EMR_CREATEBRUSHINDIRECT: return CreateBrush(rec);
        case EMR_EXTCREATEFONTINDIRECTW: return CreateFont(rec);
        case EMR_SELECTOBJECT:
        case EMR_DELETEOBJECT: return OneValue<EmrObjectIndex>(rec);
        case EMR_SETTEXTALIGN:
        case EMR_SETBKMODE:
        case EMR_SETBKCOLOR:
        case EMR_SETTEXTCOLOR:
        case EMR_SETPOLYFILLMODE:
        case EMR_SETMAPMODE:
        case EMR_RESTOREDC: return OneValue<EmrValue>(rec);
        case EMR_MOVETOEX:
        case EMR_LINETO:
        case EMR_SETWINDOWORGEX:
        case EMR_SETVIEWPORTORGEX: return Point(rec);
        case EMR_SETWINDOWEXTEX:
        case EMR_SETVIEWPORTEXTEX: return Extent(rec);
        case EMR_ELLIPSE:
        case EMR_RECTANGLE:
        case EMR_INTERSECTCLIPRECT:
        case EMR_EXCLUDECLIPRECT: return Box(rec);
        case EMR_EXTTEXTOUTW: return ExtTextOutW(rec);
        case EMR_SETWORLDTRANSFORM: return Transform(rec, false);
        case EMR_MODIFYWORLDTRANSFORM: return Transform(rec, true);
        case EMR_COMMENT: return Comment(rec);
        case EMR_BITBLT: return Bitmap(rec, false);
        case EMR_STRETCHDIBITS: return Bitmap(rec, true);
        // An unknown type is not an error: it gives the empty alternative, which callers can tell
        // from a reason string.
        default: return EmfRecord{};
    }
}

}  // namespace platform::metafile_reader
