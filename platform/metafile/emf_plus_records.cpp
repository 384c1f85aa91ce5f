/*
 * Serializes drawing calls and state changes as EMF+ records appended to one byte vector, and
 * pens, fonts and string formats as separate byte blocks. Each record method opens a Record, which
 * writes a header with empty sizes; the body follows through its ByteWriter, and the destructor
 * pads the data and fills the sizes in. The caller passes a block to Object, which files it under
 * an id, and drawing records then name only that id, so the object has to come before the draw
 * that uses it. All records share the vector, so one must be closed before the next is opened.
 */
#include "platform/metafile/emf_plus_records.h"

#include "platform/metafile/byte_writer.h"

namespace platform::metafile {

namespace {

// The dash lengths a pen's custom style carries, in pen widths.
std::span<const float> CustomDashes(const PenF& pen) {
    // The result is a view, not a copy, so the pen must outlive it.
    if (pen.dashPattern.empty()) return kSolidCustomDash;
    return pen.dashPattern;
}

// Writes no count; the caller puts it in front of the points.
void PutPoints(ByteWriter& w, std::span<const PointF> points) {
    for (const PointF& p : points) {
        w.F32(p.X);
        w.F32(p.Y);
    }
}

void PutRectF(ByteWriter& w, const RectF& r) {
    w.F32(r.X);
    w.F32(r.Y);
    w.F32(r.Width);
    w.F32(r.Height);
}

}  // namespace

// One record: Type, Flags, Size and DataSize, the data padded to four bytes.
class EmfPlusWriter::Record {
public:
    // The start is kept as an offset because the vector may reallocate while the body grows.
    Record(std::vector<uint8_t>& out, uint16_t type, uint16_t flags) : m_writer(out), m_start(out.size()) {
        m_writer.U16(type);
        m_writer.U16(flags);
        m_writer.U32(0);
        m_writer.U32(0);
    }
    // Both sizes include the padding. A DrawString of 3 characters has 34 data bytes after the
    // 12-byte header; 46 is padded to 48, giving Size 48 and DataSize 36.
    ~Record() {
        m_writer.PadFrom(m_start, 4);
        const auto size = static_cast<uint32_t>(m_writer.Position() - m_start);
        m_writer.PatchU32(m_start + 4, size);
        m_writer.PatchU32(m_start + 8, size - 12);
    }
    // A copy would pad and patch the same header a second time when destroyed.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ByteWriter* operator->() { return &m_writer; }
    ByteWriter& operator*() { return m_writer; }

private:
    ByteWriter m_writer;
    size_t m_start;
};

void EmfPlusWriter::Header(bool dual, uint32_t dpi) {
    Record r(m_bytes, EmfPlusHeader, dual ? 0x0001 : 0x0000);
    r->U32(kEmfPlusGraphicsVersion);
    r->U32(0x00000001);  // EmfPlusFlags: recorded against a video display
    r->U32(dpi);         // LogicalDpiX
    r->U32(dpi);         // LogicalDpiY
}

// With no body, the constructor and destructor write the whole record: Size 12, DataSize 0.
void EmfPlusWriter::EndOfFile() { Record r(m_bytes, EmfPlusEndOfFile, 0); }

void EmfPlusWriter::GetDC() { Record r(m_bytes, EmfPlusGetDC, 0); }

void EmfPlusWriter::Object(uint16_t type, uint8_t id, std::span<const uint8_t> object) {
    // The type goes in the high byte and the id in the low one: a pen (2) at id 5 gives 0x0205. An
    // id above 63 wraps, so 64 would land on 0.
    Record r(m_bytes, EmfPlusObject, static_cast<uint16_t>((type & 0x7F) << 8 | (id & 0x3F)));
    r->Bytes(object);
}

std::vector<uint8_t> EmfPlusWriter::PenObject(const PenF& pen) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    // These flags are a reader's only sign of which optional fields are present, so each bit must
    // match a field written below, in the same order.
    uint32_t flags = 0;
    if (pen.startCap != LineCap::Flat) flags |= PenDataStartCap;
    if (pen.endCap != LineCap::Flat) flags |= PenDataEndCap;
    // A custom style sets this bit and the next, giving 0x0120 with flat caps; a preset style sets
    // only 0x0020.
    if (pen.dashStyle != DashStyle::Solid) flags |= PenDataLineStyle;
    if (pen.dashStyle == DashStyle::Custom) flags |= PenDataDashedLine;
    w.U32(kEmfPlusGraphicsVersion);
    w.U32(0);  // Type
    // EmfPlusPenData
    w.U32(flags);
    w.U32(UnitWorld);  // PenUnit
    w.F32(pen.width);  // PenWidth
    // EmfPlusPenOptionalData, in the order of its fields
    if (flags & PenDataStartCap) w.I32(static_cast<int32_t>(pen.startCap));
    if (flags & PenDataEndCap) w.I32(static_cast<int32_t>(pen.endCap));
    if (flags & PenDataLineStyle) w.I32(static_cast<int32_t>(pen.dashStyle));
    if (flags & PenDataDashedLine) {
        const std::span<const float> dashes = CustomDashes(pen);
        w.U32(static_cast<uint32_t>(dashes.size()));  // DashedLineDataSize
        for (float d : dashes) w.F32(d);
    }
    // BrushObject: EmfPlusBrush, solid
    w.U32(kEmfPlusGraphicsVersion);
    w.U32(0);  // BrushTypeSolidColor
    w.U32(pen.color);
    return bytes;
}

std::vector<uint8_t> EmfPlusWriter::FontObject(const EmfPlusFontDesc& font) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.U32(kEmfPlusGraphicsVersion);
    w.F32(font.emSize);
    w.U32(UnitPixel);  // SizeUnit
    w.I32(static_cast<int32_t>(font.styleFlags));
    w.U32(0);  // Reserved
    // The length counts UTF-16 units, and no terminator is written.
    w.U32(static_cast<uint32_t>(font.familyName.size()));
    for (char16_t c : font.familyName) w.U16(c);
    // The fixed fields take 24 bytes, so a 5-unit name ends at 34 and is padded to 36.
    w.PadFrom(0, 4);
    return bytes;
}

std::vector<uint8_t> EmfPlusWriter::StringFormatObject(const StringFormat& format) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.U32(kEmfPlusGraphicsVersion);
    w.U32(static_cast<uint32_t>(format.formatFlags));    // StringFormatFlags
    w.U32(0);                                            // Language: neutral
    w.U32(static_cast<uint32_t>(format.alignment));      // StringAlignment
    w.U32(static_cast<uint32_t>(format.lineAlignment));  // LineAlign
    w.U32(0);                                            // DigitSubstitution: user
    w.U32(0);                                            // DigitLanguage
    w.F32(0);                                            // FirstTabOffset
    w.I32(0);                                            // HotkeyPrefix: none
    // No margins and no extra tracking: our text sits where the device context's text would.
    w.F32(0);                        // LeadingMargin
    w.F32(0);                        // TrailingMargin
    w.F32(1.0f);                     // Tracking
    w.U32(StringTrimmingCharacter);  // Trimming
    // With both counts zero nothing variable follows, and the block is always 60 bytes.
    w.I32(0);                        // TabStopCount
    w.I32(0);                        // RangeCount
    return bytes;
}

void EmfPlusWriter::DrawLines(uint8_t penId, std::span<const PointF> points) {
    Record r(m_bytes, EmfPlusDrawLines, penId & 0x3F);
    r->U32(static_cast<uint32_t>(points.size()));
    PutPoints(*r, points);
}

void EmfPlusWriter::DrawCurve(uint8_t penId, std::span<const PointF> points, float tension) {
    Record r(m_bytes, EmfPlusDrawCurve, penId & 0x3F);
    r->F32(tension);
    r->U32(0);                                         // Offset
    // Offset 0 and one segment fewer than points draw the whole curve: 4 points give 3 segments.
    // `points` must not be empty, as the unsigned subtraction would wrap.
    r->U32(static_cast<uint32_t>(points.size() - 1));  // NumSegments
    r->U32(static_cast<uint32_t>(points.size()));      // Count
    PutPoints(*r, points);
}

void EmfPlusWriter::FillRects(ARGB color, const RectF& rect) {
    // The flag makes the BrushID field hold the colour itself, so no brush object is needed.
    Record r(m_bytes, EmfPlusFillRects, kBrushIdIsColor);
    r->U32(color);  // BrushID
    r->U32(1);      // Count
    PutRectF(*r, rect);
}

void EmfPlusWriter::DrawString(uint8_t fontId, ARGB color, uint32_t formatId, const RectF& layout,
                               std::u16string_view text) {
    // Only the font id fits beside the flag, font 3 giving 0x8003; the format id goes in the body.
    Record r(m_bytes, EmfPlusDrawString, static_cast<uint16_t>(kBrushIdIsColor | (fontId & 0x3F)));
    r->U32(color);  // BrushId
    r->U32(formatId);
    r->U32(static_cast<uint32_t>(text.size()));  // Length
    PutRectF(*r, layout);
    for (char16_t c : text) r->U16(c);
}

void EmfPlusWriter::SetAntiAliasMode(int smoothingMode) {
    // The mode sits above the low on/off bit: mode 4 gives 9, mode 3 gives 6.
    const bool antiAlias = smoothingMode == 2 || smoothingMode == 4;
    Record r(m_bytes, EmfPlusSetAntiAliasMode,
             static_cast<uint16_t>(((smoothingMode & 0x7F) << 1) | (antiAlias ? 1 : 0)));
}

void EmfPlusWriter::SetCompositingQuality(int quality) {
    // The file's enumeration starts at 1 where the drawing calls' starts at 0.
    Record r(m_bytes, EmfPlusSetCompositingQuality, static_cast<uint16_t>((quality + 1) & 0xFF));
}

void EmfPlusWriter::SetWorldTransform(const Matrix& m) {
    Record r(m_bytes, EmfPlusSetWorldTransform, 0);
    for (double v : {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}) r->F32(static_cast<float>(v));
}

void EmfPlusWriter::ResetWorldTransform() { Record r(m_bytes, EmfPlusResetWorldTransform, 0); }

void EmfPlusWriter::SetClipRect(const RectF& rect) {
    Record r(m_bytes, EmfPlusSetClipRect, 0);  // CombineMode (bits 8 to 11): replace
    PutRectF(*r, rect);
}

}  // namespace platform::metafile
