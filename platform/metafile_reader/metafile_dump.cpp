/*
 * Turns a parsed metafile into text by decoding its records again and writing a line for each.
 * DumpMetafile walks the EMF records in file order and, after each one, the EMF+ records it
 * carries; DumpEmf and DumpPlus visit the decoded variant with one overload per record struct. The
 * overloads write to a Line, which collects key=value pairs as they are chained, so call order is
 * output order. A record that fails to decode becomes a line with its error, and the walk goes on.
 */
#include "platform/metafile_reader/metafile_dump.h"

#include <charconv>
#include <initializer_list>
#include <cstdio>

#include "platform/font_engine.h"
#include "platform/metafile_reader/emfplus_records.h"
#include "platform/metafile_reader/record_types.h"

namespace platform::metafile_reader {

namespace {

// One line of the listing; numbers are written without the locale.
class Line {
public:
    // The name is the first token; Key and Word each put a space before what they add, so no
    // separator is needed here.
    explicit Line(std::string name) : m_text(std::move(name)) {}

    // Taking int64_t keeps a uint32_t field non-negative: 0xFFFFFFFF prints as 4294967295. A field
    // meant as signed must be cast by the caller, as DumpEmf does for EMR_RESTOREDC.
    Line& Int(const char* key, int64_t v) { return Key(key).Append(Number(v)); }
    // `digits` is a minimum width, not a mask: 0xFF with 6 digits gives 0x0000FF, while a value
    // needing 8 digits still shows all of them. The longest result at the widths used here, "0x"
    // plus 8 digits and the terminator, takes 11 of the 16 bytes.
    Line& Hex(const char* key, uint32_t v, int digits = 8) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, static_cast<unsigned>(v));
        return Key(key).Append(buffer);
    }
    Line& Float(const char* key, float v) { return Key(key).Append(Number(v)); }
    Line& Point(const char* key, int64_t x, int64_t y) { return Key(key).Append(Pair(Number(x), Number(y))); }
    // Prints left, top, right, bottom, whereas RectF prints x, y, width, height. Both look alike
    // in the listing, so the last two numbers must be read by record kind.
    Line& Rect(const char* key, const RectL& r) {
        return Key(key).Append(Tuple({Number(r.left), Number(r.top), Number(r.right), Number(r.bottom)}));
    }
    Line& RectF(const char* key, const PlusRectF& r) {
        return Key(key).Append(Tuple({Number(r.x), Number(r.y), Number(r.width), Number(r.height)}));
    }
    // The reference to an array of exactly six floats lets the compiler reject a pointer or a
    // shorter array. The identity prints as [1 0 0 1 0 0].
    Line& Matrix(const char* key, const float (&m)[6]) {
        std::string s = "[";
        for (int i = 0; i < 6; ++i) s.append(i ? " " : "").append(Number(m[i]));
        return Key(key).Append(s + "]");
    }
    // Writes the text as quoted UTF-8. Quotes and backslashes get a backslash and control bytes
    // become \xNN, so a line feed shows as \x0A and cannot split the record's line. Escaping the
    // backslash itself keeps a literal \x0A in the text distinct, as \\x0A.
    Line& Text(const char* key, std::u16string_view text) {
        std::string quoted = "\"";
        for (char c : ToUtf8(text)) {
            if (c == '"' || c == '\\') quoted += '\\';
            // Where char is signed, the bytes of a multi-byte UTF-8 sequence are negative and
            // would pass as control bytes without this cast.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
                quoted += buffer;
            } else {
                quoted += c;
            }
        }
        return Key(key).Append(quoted + "\"");
    }
    // Takes any point type with x and y that Number can format, integer or float. Two points give
    // [(0,0) (10,5)], and an empty vector gives [].
    template <typename T>
    Line& Points(const char* key, const std::vector<T>& points) {
        std::string s = "[";
        for (size_t i = 0; i < points.size(); ++i) s.append(i ? " " : "").append(Pair(Number(points[i].x), Number(points[i].y)));
        return Key(key).Append(s + "]");
    }
    template <typename T>
    Line& List(const char* key, const std::vector<T>& values) {
        std::string s = "[";
        for (size_t i = 0; i < values.size(); ++i) s.append(i ? " " : "").append(Number(values[i]));
        return Key(key).Append(s + "]");
    }
    // Adds a bare token without a key, for marks such as (stock) or continued.
    Line& Word(const std::string& word) {
        m_text.append(" ").append(word);
        return *this;
    }

    // Ends the line; nothing in the text before it breaks the line, since Text escapes control
    // bytes.
    std::string Done() { return m_text + "\n"; }

private:
    // to_chars ignores the locale, so the decimal separator is always a point, and for a float it
    // writes the shortest text that reads back to the same value: 0.5f gives 0.5 and 1.0f gives 1.
    // 32 bytes hold any int64_t or shortest float, which is why the error code is not looked at.
    template <typename T>
    static std::string Number(T v) {
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        return std::string(buffer, result.ptr);
    }
    static std::string Tuple(std::initializer_list<std::string> parts) {
        std::string s = "(";
        // Only the opening bracket is present before the first part, so size() > 1 means that a
        // comma is due: {"1", "2"} gives (1,2).
        for (const std::string& p : parts) s.append(s.size() > 1 ? "," : "").append(p);
        return s.append(")");
    }
    static std::string Pair(const std::string& a, const std::string& b) { return Tuple({a, b}); }
    Line& Key(const char* key) {
        m_text += ' ';
        m_text += key;
        m_text += '=';
        return *this;
    }
    Line& Append(const std::string& s) {
        m_text += s;
        return *this;
    }

    std::string m_text;
};

// EmrValue serves several record types that differ only in the meaning of their one number, so the
// key comes from the type. A new type decoded to EmrValue needs a case here, or it is labelled
// Color.
const char* ValueFieldName(uint32_t type) {
    switch (type) {
        case EMR_SETTEXTALIGN: return "TextAlignmentMode";
        case EMR_SETBKMODE: return "BackgroundMode";
        case EMR_SETPOLYFILLMODE: return "PolygonFillMode";
        case EMR_SETMAPMODE: return "MapMode";
        case EMR_RESTOREDC: return "SavedDC";
        default: return "Color";  // EMR_SETBKCOLOR, EMR_SETTEXTCOLOR
    }
}

// Expects `record` to be the decoded form of `type`, because some structs are shared between types
// and the visitor picks their keys by `type`. `size` is used only for a record without decoded
// fields.
std::string DumpEmf(uint32_t type, const EmfRecord& record, uint32_t size) {
    Line line(EmfRecordName(type));
    // std::visit needs an overload for each alternative of EmfRecord, so a new record struct has
    // to be given one here before this compiles.
    struct Visitor {
        Line& l;
        uint32_t type;
        void operator()(std::monostate) {}
        void operator()(const EmrHeader& h) {
            l.Rect("Bounds", h.Bounds).Rect("Frame", h.Frame).Hex("RecordSignature", h.RecordSignature)
                .Hex("Version", h.Version).Int("Bytes", h.Bytes).Int("Records", h.Records).Int("Handles", h.Handles)
                .Int("nDescription", h.nDescription).Int("nPalEntries", h.nPalEntries)
                .Point("Device", h.Device.cx, h.Device.cy).Point("Millimeters", h.Millimeters.cx, h.Millimeters.cy);
            if (!h.Description.empty()) l.Text("Description", h.Description);
        }
        void operator()(const EmrEof& e) { l.Int("nPalEntries", e.nPalEntries).Int("SizeLast", e.SizeLast); }
        void operator()(const EmrPoly& p) {
            // Count is the number of points decoded, so it agrees with the list that follows it.
            l.Rect("Bounds", p.Bounds).Int("Count", static_cast<int64_t>(p.points.size())).Points("aPoints", p.points);
        }
        void operator()(const EmrCreatePen& p) {
            // Six digits fit a COLORREF, whose low byte is red: pure red prints as 0x0000FF.
            l.Int("ihPen", p.ihPen).Hex("lopnStyle", p.lopnStyle).Int("lopnWidth", p.lopnWidth).Hex("lopnColor", p.lopnColor, 6);
        }
        void operator()(const EmrExtCreatePen& p) {
            l.Int("ihPen", p.ihPen).Hex("elpPenStyle", p.elpPenStyle).Int("elpWidth", p.elpWidth)
                .Int("elpBrushStyle", p.elpBrushStyle).Hex("elpColor", p.elpColor, 6)
                .Int("elpNumEntries", static_cast<int64_t>(p.elpStyleEntry.size()));
            if (!p.elpStyleEntry.empty()) l.List("elpStyleEntry", p.elpStyleEntry);
            // The two sizes are printed as a pair, and only for a pen that carries a bitmap
            // header.
            if (p.cbBmi != 0) l.Int("cbBmi", p.cbBmi).Int("cbBits", p.cbBits);
        }
        void operator()(const EmrCreateBrushIndirect& b) {
            l.Int("ihBrush", b.ihBrush).Int("lbStyle", b.lbStyle).Hex("lbColor", b.lbColor, 6).Int("lbHatch", b.lbHatch);
        }
        void operator()(const EmrExtCreateFontIndirectW& f) {
            l.Int("ihFonts", f.ihFonts).Int("lfHeight", f.lfHeight).Int("lfWidth", f.lfWidth)
                .Int("lfEscapement", f.lfEscapement).Int("lfOrientation", f.lfOrientation).Int("lfWeight", f.lfWeight)
                .Int("lfItalic", f.lfItalic).Int("lfUnderline", f.lfUnderline).Int("lfStrikeOut", f.lfStrikeOut)
                .Int("lfCharSet", f.lfCharSet).Int("lfQuality", f.lfQuality).Hex("lfPitchAndFamily", f.lfPitchAndFamily, 2)
                .Text("lfFaceName", f.lfFaceName);
        }
        void operator()(const EmrObjectIndex& o) {
            // A stock object is printed in hex so that its flag bit stays visible; other indices
            // are decimal, matching the ihPen, ihBrush and ihFonts of the records that created
            // them.
            if (o.ihObject & kStockObjectBit) l.Hex("ihObject", o.ihObject).Word("(stock)");
            else l.Int("ihObject", o.ihObject);
        }
        void operator()(const EmrValue& v) {
            const char* key = ValueFieldName(type);
            // SavedDC is signed: the stored 0xFFFFFFFF means -1, the most recently saved state.
            if (type == EMR_RESTOREDC) l.Int(key, static_cast<int32_t>(v.value));
            else if (type == EMR_SETBKCOLOR || type == EMR_SETTEXTCOLOR) l.Hex(key, v.value, 6);
            else l.Int(key, v.value);
        }
        void operator()(const EmrPoint& p) {
            // The same struct carries the window and viewport origins and plain points, and the
            // key tells them apart.
            const bool origin = type == EMR_SETWINDOWORGEX || type == EMR_SETVIEWPORTORGEX;
            l.Point(origin ? "Origin" : "Point", p.point.x, p.point.y);
        }
        void operator()(const EmrExtent& e) { l.Point("Extent", e.extent.cx, e.extent.cy); }
        void operator()(const EmrBox& b) {
            const bool clip = type == EMR_INTERSECTCLIPRECT || type == EMR_EXCLUDECLIPRECT;
            l.Rect(clip ? "Clip" : "Box", b.box);
        }
        void operator()(const EmrExtTextOutW& t) {
            l.Rect("Bounds", t.Bounds).Int("iGraphicsMode", t.iGraphicsMode).Float("exScale", t.exScale)
                .Float("eyScale", t.eyScale).Point("Reference", t.Reference.x, t.Reference.y).Int("Chars", t.Chars)
                .Hex("Options", t.Options, 4).Rect("Rectangle", t.Rectangle).Text("String", t.text);
        }
        void operator()(const EmrTransform& t) {
            // Copied into an array so that the EMF transform goes through the same Matrix call as
            // the EMF+ ones.
            const float m[6] = {t.Xform.eM11, t.Xform.eM12, t.Xform.eM21, t.Xform.eM22, t.Xform.eDx, t.Xform.eDy};
            l.Matrix("Xform", m);
            // The mode is shown only for the record that combines with the current transform; for
            // the other type there is nothing to report.
            if (type == EMR_MODIFYWORLDTRANSFORM) l.Int("ModifyWorldTransformMode", t.ModifyWorldTransformMode);
        }
        void operator()(const EmrComment& c) {
            l.Int("DataSize", c.DataSize);
            // The mark announces the indented EMF+ lines that DumpMetafile writes below this one.
            if (c.CommentIdentifier == kEmfPlusCommentId) l.Word("EMF+");
        }
        void operator()(const EmrBitmap& b) { l.Rect("Bounds", b.Bounds).Int("cbBmiSrc", b.cbBmiSrc).Int("cbBitsSrc", b.cbBitsSrc); }
    };
    // An undecoded record has no fields to show, so its size stands in for them; the monostate
    // overload then adds nothing.
    if (std::holds_alternative<std::monostate>(record)) line.Int("Size", size);
    std::visit(Visitor{line, type}, record);
    return line.Done();
}

// Writes the object's id and type, then the fields of the one alternative that `object` holds. A
// kind with no branch below ends after its type name.
void DumpPlusObject(Line& l, const PlusObject& o) {
    l.Int("ObjectId", o.ObjectId).Word("ObjectType=" + EmfPlusObjectTypeName(o.ObjectType));
    // A continued object is only a piece of the whole, so its contents are not listed, just the
    // total size that the pieces make up.
    if (o.Continued) {
        l.Word("continued").Int("TotalObjectSize", o.TotalObjectSize);
        return;
    }
    // Shared by brush objects and the brush inside a pen. Only a solid brush shows its colour;
    // others show their type number.
    auto brush = [&](const PlusBrush& b) {
        if (b.Type == BrushTypeSolidColor) l.Hex("SolidColor", b.SolidColor);
        else l.Int("BrushType", b.Type);
    };
    if (const auto* b = std::get_if<PlusBrush>(&o.object)) brush(*b);
    if (const auto* p = std::get_if<PlusPen>(&o.object)) {
        l.Hex("PenDataFlags", p->PenDataFlags, 4).Int("PenUnit", p->PenUnit).Float("PenWidth", p->PenWidth);
        // Each optional pen field is printed only if its flag is set, so a member's default is not
        // mistaken for a value from the file.
        if (p->PenDataFlags & PenDataStartCap) l.Int("StartCap", p->StartCap);
        if (p->PenDataFlags & PenDataEndCap) l.Int("EndCap", p->EndCap);
        if (p->PenDataFlags & PenDataJoin) l.Int("Join", p->Join);
        if (p->PenDataFlags & PenDataLineStyle) l.Int("LineStyle", p->LineStyle);
        if (p->PenDataFlags & PenDataDashedLineCap) l.Int("DashedLineCapType", p->DashedLineCapType);
        if (p->PenDataFlags & PenDataDashedLineOffset) l.Float("DashOffset", p->DashOffset);
        if (p->PenDataFlags & PenDataDashedLine) l.List("DashedLineData", p->DashedLineData);
        brush(p->Brush);
    }
    if (const auto* f = std::get_if<PlusFont>(&o.object)) {
        l.Float("EmSize", f->EmSize).Int("SizeUnit", f->SizeUnit).Int("FontStyleFlags", f->FontStyleFlags)
            .Text("FamilyName", f->FamilyName);
    }
    if (const auto* s = std::get_if<PlusStringFormat>(&o.object)) {
        l.Hex("StringFormatFlags", s->StringFormatFlags).Int("StringAlignment", s->StringAlignment)
            .Int("LineAlign", s->LineAlign);
    }
}

// The two leading spaces indent the line under the comment record that carries it. Flags are
// printed raw for every record, since many types keep part of their data there.
std::string DumpPlus(const EmfPlusRecordRef& ref, const PlusRecord& record) {
    Line line(std::string("  ").append(EmfPlusRecordName(ref.type)));
    line.Hex("Flags", ref.flags, 4);
    struct Visitor {
        Line& l;
        const EmfPlusRecordRef& ref;
        void operator()(std::monostate) {
            switch (ref.type) {
                // The mode sits in bits 1 to 7 and the A flag in bit 0: flags 0x0005 give
                // SmoothingMode=2 A=1.
                case EmfPlusSetAntiAliasMode: l.Int("SmoothingMode", (ref.flags >> 1) & 0x7F).Int("A", ref.flags & 1); break;
                case EmfPlusSetTextRenderingHint: l.Int("TextRenderingHint", ref.flags & 0xFF); break;
                case EmfPlusSetCompositingQuality: l.Int("CompositingQuality", ref.flags & 0xFF); break;
                // For these types the name and the flags say it all; the default shows DataSize so
                // that an undecoded payload is noticed.
                case EmfPlusHeader: case EmfPlusEndOfFile: case EmfPlusGetDC: case EmfPlusResetWorldTransform:
                case EmfPlusResetClip: break;
                default: l.Int("DataSize", ref.dataSize);
            }
        }
        void operator()(const PlusHeader& h) {
            l.Hex("Version", h.Version).Hex("EmfPlusFlags", h.EmfPlusFlags).Int("LogicalDpiX", h.LogicalDpiX)
                .Int("LogicalDpiY", h.LogicalDpiY);
        }
        void operator()(const PlusObject& o) { DumpPlusObject(l, o); }
        void operator()(const PlusDrawLines& d) {
            l.Int("PenId", d.PenId).Int("Count", static_cast<int64_t>(d.points.size())).Points("PointData", d.points);
        }
        void operator()(const PlusDrawCurve& d) {
            l.Int("PenId", d.PenId).Float("Tension", d.Tension).Int("Offset", d.Offset).Int("NumSegments", d.NumSegments)
                .Int("Count", static_cast<int64_t>(d.points.size())).Points("PointData", d.points);
        }
        void operator()(const PlusFillRects& f) {
            // With BrushIsColor the field holds a colour instead of an object index, hence hex
            // rather than decimal. The two string records below follow the same rule.
            if (f.BrushIsColor) l.Hex("BrushId", f.BrushId); else l.Int("BrushId", f.BrushId);
            l.Int("Count", static_cast<int64_t>(f.rects.size()));
            // The key is repeated for each rectangle, giving Rect=(...) Rect=(...) on one line.
            for (const PlusRectF& r : f.rects) l.RectF("Rect", r);
        }
        void operator()(const PlusDrawString& s) {
            l.Int("FontId", s.FontId);
            if (s.BrushIsColor) l.Hex("BrushId", s.BrushId); else l.Int("BrushId", s.BrushId);
            l.Int("FormatID", s.FormatID).RectF("LayoutRect", s.LayoutRect).Text("String", s.text);
        }
        void operator()(const PlusDrawDriverString& s) {
            l.Int("FontId", s.FontId);
            if (s.BrushIsColor) l.Hex("BrushId", s.BrushId); else l.Int("BrushId", s.BrushId);
            l.Hex("DriverStringOptionsFlags", s.DriverStringOptionsFlags, 4).Int("MatrixPresent", s.MatrixPresent)
                .Int("GlyphCount", static_cast<int64_t>(s.Glyphs.size()));
            // The values are characters only when the cmap lookup flag is set. Otherwise they are
            // glyph indices, which would be meaningless as text, so GlyphCount alone stands for
            // them.
            if (s.DriverStringOptionsFlags & DriverStringOptionsCmapLookup) l.Text("Glyphs", s.Glyphs);
            l.Points("GlyphPos", s.GlyphPos);
            if (s.TransformMatrix) l.Matrix("TransformMatrix", s.TransformMatrix->m);
        }
        void operator()(const PlusTransform& t) { l.Matrix("MatrixData", t.MatrixData.m); }
        void operator()(const PlusRotate& t) { l.Float("Angle", t.Angle); }
        void operator()(const PlusTranslate& t) { l.Float("dx", t.dx).Float("dy", t.dy); }
        void operator()(const PlusScale& t) { l.Float("Sx", t.Sx).Float("Sy", t.Sy); }
        void operator()(const PlusStackIndex& s) { l.Int("StackIndex", s.StackIndex); }
        void operator()(const PlusPageTransform& p) { l.Int("PageUnit", p.PageUnit).Float("PageScale", p.PageScale); }
        void operator()(const PlusClipRect& c) { l.Int("CombineMode", c.CombineMode).RectF("ClipRect", c.ClipRect); }
    };
    std::visit(Visitor{line, ref}, record);
    return line.Done();
}

}  // namespace

// Needs the offsets and sizes in `metafile` to lie within its bytes, as ParseMetafile leaves them,
// because the span accessors do not check ranges.
std::string DumpMetafile(const ParsedMetafile& metafile) {
    std::string out;
    for (const MetafileRecord& rec : metafile.records) {
        auto decoded = DecodeEmfRecord(metafile.RecordBytes(rec));
        if (const auto* record = std::get_if<EmfRecord>(&decoded)) out += DumpEmf(rec.type, *record, rec.size);
        else out += EmfRecordName(rec.type) + " malformed: " + std::get<std::string>(decoded) + "\n";
        // Runs for a malformed EMF record too, and does nothing when plusCount is 0.
        for (const EmfPlusRecordRef& plus : metafile.PlusRecordsOf(rec)) {
            auto p = DecodeEmfPlusRecord(plus.type, plus.flags, metafile.PlusData(plus));
            if (const auto* record = std::get_if<PlusRecord>(&p)) out += DumpPlus(plus, *record);
            else out += "  " + EmfPlusRecordName(plus.type) + " malformed: " + std::get<std::string>(p) + "\n";
        }
    }
    return out;
}

}  // namespace platform::metafile_reader
