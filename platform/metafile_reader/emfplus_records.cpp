/*
 * Decodes the data of one EMF+ record into a typed value, or into a message saying which part did
 * not fit. DecodeEmfPlusRecord wraps the bytes in a ByteReader and switches on the record type;
 * the helpers consume fields strictly in stored order, so a field skipped or added shifts
 * everything after it. Counts that size a vector are tested against the bytes left before the
 * vector grows. Plain fields are read first and tested together with Ok() afterwards, which relies
 * on the reader remembering an earlier short read. Object ids are checked against the table size
 * here, while what a slot holds is left to playback.
 */
#include "platform/metafile_reader/emfplus_records.h"

#include "platform/metafile_reader/byte_reader.h"
#include "platform/metafile_reader/record_types.h"

namespace platform::metafile_reader {

namespace {

using Result = std::variant<PlusRecord, std::string>;

PlusMatrix ReadMatrix(ByteReader& r) {
    PlusMatrix m;
    for (float& v : m.m) v = r.F32();
    return m;
}

std::string Short(const char* what) { return std::string(what) + " beyond the record"; }

// Absolute points in float or 16-bit integer form.
bool ReadPoints(ByteReader& r, uint32_t count, bool compressed, std::vector<PlusPointF>& out) {
    // The size test has to come before resize, because count is taken straight from the record and
    // could otherwise ask for gigabytes. A point takes 4 bytes as two 16-bit integers and 8 as two
    // floats.
    if (!r.Holds(count, compressed ? 4 : 8)) return false;
    out.resize(count);
    for (PlusPointF& p : out) {
        if (compressed) {
            p.x = r.I16();
            p.y = r.I16();
        } else {
            p.x = r.F32();
            p.y = r.F32();
        }
    }
    return r.Ok();
}

// One coordinate of a relative point: 7 bits in one byte, or 15 bits in two with the top bit set.
int ReadRelative(ByteReader& r) {
    const uint8_t first = r.U8();
    // Bit 6 is the sign of the short form: 0x05 gives 5, and 0x7F gives 127 - 128 = -1.
    if (!(first & 0x80)) return (first & 0x40) ? static_cast<int>(first) - 0x80 : first;
    // The first byte holds the high 7 bits. Bytes 0x81 0x00 give 256; 0xFF 0xFE give 0x7FFE, whose
    // bit 14 is set, so the result is 32766 - 32768 = -2.
    const int v = ((first & 0x7F) << 8) | r.U8();
    return (v & 0x4000) ? v - 0x8000 : v;
}

bool ReadRelativePoints(ByteReader& r, uint32_t count, std::vector<PlusPointF>& out) {
    // This is only a lower bound that limits the allocation. Points using the two-byte form need
    // more, and a record that ends among them is caught by Ok() at the end.
    if (!r.Holds(count, 2)) return false;  // at least one byte per coordinate
    out.resize(count);
    // Each pair is an offset from the point before it, the first from (0, 0). Offsets (10, 5) and
    // (-3, 2) become the points (10, 5) and (7, 7). The two reads are separate statements so that
    // x is consumed before y.
    float x = 0, y = 0;
    for (PlusPointF& p : out) {
        x += static_cast<float>(ReadRelative(r));
        y += static_cast<float>(ReadRelative(r));
        p = PlusPointF{x, y};
    }
    return r.Ok();
}

// Data of a brush that is not solid stays unread, so the reader does not end up behind the brush.
// Nothing may be read after it, which is why ReadPen takes its brush last. Callers test Ok()
// themselves.
PlusBrush ReadBrush(ByteReader& r) {
    PlusBrush b;
    b.Version = r.U32();
    b.Type = r.U32();
    if (b.Type == BrushTypeSolidColor) b.SolidColor = r.U32();
    return b;
}

// A float array led by its count, as the dashed-line and compound-line data are.
bool ReadFloatArray(ByteReader& r, std::vector<float>& out) {
    const uint32_t n = r.U32();
    // Once this holds, the reads below cannot run short, so no further check is needed before
    // returning true.
    if (!r.Holds(n, 4)) return false;
    out.resize(n);
    for (float& f : out) f = r.F32();
    return true;
}

bool ReadPen(ByteReader& r, PlusPen& p) {
    p.Version = r.U32();
    p.Type = r.U32();
    p.PenDataFlags = r.U32();
    p.PenUnit = r.U32();
    p.PenWidth = r.F32();
    // Every set bit means that one more field is stored, in the order of the tests below. A clear
    // bit takes up no bytes and leaves the default of PlusPen, so the tests must not be reordered.
    const uint32_t f = p.PenDataFlags;
    if (f & PenDataTransform) p.PenDataTransform = ReadMatrix(r);
    if (f & PenDataStartCap) p.StartCap = r.I32();
    if (f & PenDataEndCap) p.EndCap = r.I32();
    if (f & PenDataJoin) p.Join = r.U32();
    if (f & PenDataMiterLimit) p.MiterLimit = r.F32();
    if (f & PenDataLineStyle) p.LineStyle = r.I32();
    if (f & PenDataDashedLineCap) p.DashedLineCapType = r.I32();
    if (f & PenDataDashedLineOffset) p.DashOffset = r.F32();
    if ((f & PenDataDashedLine) && !ReadFloatArray(r, p.DashedLineData)) return false;
    if (f & PenDataNonCenter) p.PenAlignment = r.I32();
    if ((f & PenDataCompoundLine) && !ReadFloatArray(r, p.CompoundLineData)) return false;
    for (uint32_t cap : {PenDataCustomStartCap, PenDataCustomEndCap})
        if (f & cap) r.Skip(r.U32());  // custom caps are skipped, their size checked
    // The brush follows all the optional data, so a wrong step over any of it would show up here
    // as a wrong type or colour.
    p.Brush = ReadBrush(r);
    return r.Ok();
}

bool ReadFont(ByteReader& r, PlusFont& font) {
    font.Version = r.U32();
    font.EmSize = r.F32();
    font.SizeUnit = r.U32();
    font.FontStyleFlags = r.I32();
    // Read only to move past it; the length of the family name comes next.
    r.U32();  // Reserved
    const uint32_t length = r.U32();
    font.FamilyName = r.Utf16(length);
    return r.Ok();
}

bool ReadStringFormat(ByteReader& r, PlusStringFormat& s) {
    s.Version = r.U32();
    s.StringFormatFlags = r.U32();
    s.Language = r.U32();
    s.StringAlignment = r.U32();
    s.LineAlign = r.U32();
    s.DigitSubstitution = r.U32();
    s.DigitLanguage = r.U32();
    s.FirstTabOffset = r.F32();
    s.HotkeyPrefix = r.I32();
    s.LeadingMargin = r.F32();
    s.TrailingMargin = r.F32();
    s.Tracking = r.F32();
    s.Trimming = r.I32();
    s.TabStopCount = r.I32();
    s.RangeCount = r.I32();
    // Tab stops and character ranges follow; they must at least fit.
    if (s.TabStopCount < 0 || s.RangeCount < 0) return false;
    // Widening to 64 bits before multiplying keeps a large count from wrapping: 0x40000001 * 4
    // would be just 4 in 32 bits and pass the test.
    const uint64_t extra = (s.TabStopCount > 0 ? 4 + uint64_t(s.TabStopCount) * 4 : 0) + uint64_t(s.RangeCount) * 8;
    return r.Ok() && extra <= r.Remaining();
}

// The id, type and continuation mark come from the flags, not from the data. Flags 0x0203 mean
// slot 3 and type 2; 0x8203 means the same slot and type, with the object continued.
Result Object(uint16_t flags, ByteReader& r) {
    PlusObject o;
    o.ObjectId = flags & 0xFF;
    o.ObjectType = (flags >> 8) & 0x7F;
    o.Continued = flags & kFlagContinued;
    if (o.ObjectId >= kEmfPlusObjectSlots) return "ObjectId " + std::to_string(o.ObjectId) + " beyond the object table";
    // A piece of a split object cannot be decoded alone, so only the total size in front of it is
    // read.
    if (o.Continued) {
        o.TotalObjectSize = r.U32();
        if (!r.Ok()) return Short("TotalObjectSize");
        return PlusRecord{o};
    }
    bool ok = true;
    // Types not listed leave the object as std::monostate and still give a valid record. The
    // emplace calls build the object inside the variant and let the reader fill it there; after a
    // failure the half-filled object is dropped with o.
    switch (o.ObjectType) {
        case ObjectTypeBrush: o.object = ReadBrush(r); ok = r.Ok(); break;
        case ObjectTypePen: ok = ReadPen(r, o.object.emplace<PlusPen>()); break;
        case ObjectTypeFont: ok = ReadFont(r, o.object.emplace<PlusFont>()); break;
        case ObjectTypeStringFormat: ok = ReadStringFormat(r, o.object.emplace<PlusStringFormat>()); break;
        default: break;
    }
    if (!ok) return "EmfPlus" + EmfPlusObjectTypeName(o.ObjectType) + " object beyond the record";
    return PlusRecord{std::move(o)};
}

std::string BadId(const char* what, unsigned id) {
    return std::string(what) + " " + std::to_string(id) + " beyond the object table";
}

// A brush id that names an object must name a slot of the table.
bool BrushIdOk(bool isColor, uint32_t id) { return isColor || id < kEmfPlusObjectSlots; }

}  // namespace

std::variant<PlusRecord, std::string> DecodeEmfPlusRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data) {
    ByteReader r(data);
    // The low byte means different things by type: a pen id, a font id or, for the page transform,
    // the page unit. Only the cases that use it as an id check it against the table.
    const uint8_t id = flags & 0xFF;
    switch (type) {
        case EmfPlusHeader: {
            PlusHeader h;
            h.Version = r.U32();
            h.EmfPlusFlags = r.U32();
            h.LogicalDpiX = r.U32();
            h.LogicalDpiY = r.U32();
            if (!r.Ok()) return Short("header fields");
            return PlusRecord{h};
        }
        case EmfPlusObject: return Object(flags, r);
        case EmfPlusDrawLines: {
            if (id >= kEmfPlusObjectSlots) return BadId("pen", id);
            PlusDrawLines d;
            d.PenId = id;
            d.Closed = flags & kFlagL;
            const uint32_t count = r.U32();
            // The relative flag wins over the 16-bit flag, since relative points have their own
            // packed form.
            const bool ok = (flags & kFlagP) ? ReadRelativePoints(r, count, d.points)
                                             : ReadPoints(r, count, flags & kFlagC, d.points);
            if (!ok) return "Count " + std::to_string(count) + " beyond the record";
            return PlusRecord{std::move(d)};
        }
        case EmfPlusDrawCurve: {
            if (id >= kEmfPlusObjectSlots) return BadId("pen", id);
            PlusDrawCurve d;
            d.PenId = id;
            d.Tension = r.F32();
            d.Offset = r.U32();
            d.NumSegments = r.U32();
            const uint32_t count = r.U32();
            if (!ReadPoints(r, count, flags & kFlagC, d.points)) return "Count " + std::to_string(count) + " beyond the record";
            // Offset is tested first so that count - Offset cannot go below zero. Adding the two
            // fields instead could wrap: Offset 2 plus NumSegments 0xFFFFFFFF is 1 in 32 bits.
            if (d.Offset > count || d.NumSegments > count - d.Offset) return std::string("Offset and NumSegments beyond the points");
            return PlusRecord{std::move(d)};
        }
        case EmfPlusFillRects: {
            PlusFillRects f;
            f.BrushIsColor = flags & kFlagS;
            f.BrushId = r.U32();
            if (!BrushIdOk(f.BrushIsColor, f.BrushId)) return BadId("BrushId", f.BrushId);
            const uint32_t count = r.U32();
            const bool compressed = flags & kFlagC;
            if (!r.Holds(count, compressed ? 8 : 16)) return "Count " + std::to_string(count) + " beyond the record";
            f.rects.resize(count);
            for (PlusRectF& rect : f.rects) {
                // The reads depend on the braces: a braced list is evaluated from left to right,
                // while the arguments of an ordinary function call have no fixed order and could
                // swap x and y.
                if (compressed) rect = PlusRectF{float(r.I16()), float(r.I16()), float(r.I16()), float(r.I16())};
                else rect = PlusRectF{r.F32(), r.F32(), r.F32(), r.F32()};
            }
            return PlusRecord{std::move(f)};
        }
        case EmfPlusDrawString: {
            if (id >= kEmfPlusObjectSlots) return BadId("font", id);
            PlusDrawString s;
            s.FontId = id;
            s.BrushIsColor = flags & kFlagS;
            s.BrushId = r.U32();
            s.FormatID = r.U32();
            const uint32_t length = r.U32();
            // The rectangle lies between the length and the characters, so it must be read before
            // the text.
            s.LayoutRect = PlusRectF{r.F32(), r.F32(), r.F32(), r.F32()};
            if (!BrushIdOk(s.BrushIsColor, s.BrushId)) return BadId("BrushId", s.BrushId);
            s.text = r.Utf16(length);
            if (!r.Ok()) return "Length " + std::to_string(length) + " beyond the record";
            return PlusRecord{std::move(s)};
        }
        case EmfPlusDrawDriverString: {
            if (id >= kEmfPlusObjectSlots) return BadId("font", id);
            PlusDrawDriverString s;
            s.FontId = id;
            s.BrushIsColor = flags & kFlagS;
            s.BrushId = r.U32();
            s.DriverStringOptionsFlags = r.U32();
            s.MatrixPresent = r.U32();
            const uint32_t count = r.U32();
            if (!BrushIdOk(s.BrushIsColor, s.BrushId)) return BadId("BrushId", s.BrushId);
            // Each glyph has a 2-byte code and an 8-byte position.
            if (!r.Holds(count, 10)) return "GlyphCount " + std::to_string(count) + " beyond the record";
            s.Glyphs = r.Utf16(count);
            // The result can be ignored because the test for 10 bytes per glyph already covered
            // the codes and the positions. Only the matrix can still run short, hence the message
            // below.
            ReadPoints(r, count, false, s.GlyphPos);
            if (s.MatrixPresent) s.TransformMatrix = ReadMatrix(r);
            if (!r.Ok()) return Short("transform matrix");
            return PlusRecord{std::move(s)};
        }
        case EmfPlusSetWorldTransform:
        case EmfPlusMultiplyWorldTransform: {
            PlusTransform t;
            t.MatrixData = ReadMatrix(r);
            // The flag counts only for the multiply record; a set record replaces the world
            // transform, so it has no order to choose.
            t.Append = type == EmfPlusMultiplyWorldTransform && (flags & kFlagA);
            if (!r.Ok()) return Short("MatrixData");
            return PlusRecord{t};
        }
        case EmfPlusRotateWorldTransform: {
            PlusRotate t{r.F32(), bool(flags & kFlagA)};
            if (!r.Ok()) return Short("Angle");
            return PlusRecord{t};
        }
        case EmfPlusTranslateWorldTransform: {
            PlusTranslate t;
            t.dx = r.F32();
            t.dy = r.F32();
            t.Append = flags & kFlagA;
            if (!r.Ok()) return Short("dx and dy");
            return PlusRecord{t};
        }
        case EmfPlusScaleWorldTransform: {
            PlusScale t;
            t.Sx = r.F32();
            t.Sy = r.F32();
            t.Append = flags & kFlagA;
            if (!r.Ok()) return Short("Sx and Sy");
            return PlusRecord{t};
        }
        case EmfPlusSave:
        case EmfPlusRestore: {
            PlusStackIndex s{r.U32()};
            if (!r.Ok()) return Short("StackIndex");
            return PlusRecord{s};
        }
        case EmfPlusSetPageTransform: {
            PlusPageTransform p{id, r.F32()};
            if (!r.Ok()) return Short("PageScale");
            return PlusRecord{p};
        }
        case EmfPlusSetClipRect: {
            PlusClipRect c;
            // Four bits can hold up to 15, so values above the last known mode, 5, have to be
            // turned away.
            c.CombineMode = (flags >> 8) & 0xF;
            if (c.CombineMode > CombineModeComplement) return "CombineMode " + std::to_string(c.CombineMode) + " unknown";
            c.ClipRect = PlusRectF{r.F32(), r.F32(), r.F32(), r.F32()};
            if (!r.Ok()) return Short("ClipRect");
            return PlusRecord{c};
        }
        default: return PlusRecord{};
    }
}

}  // namespace platform::metafile_reader
