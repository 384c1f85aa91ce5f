/*
 * Builds an enhanced metafile in memory, one record at a time. A recording call opens a Record,
 * which appends type and body to m_body and settles the size when it goes out of scope, so m_body
 * holds finished records between calls. Along the way the recorder keeps two tallies, the records
 * written and the highest handle index used. Finish needs both for the header, which it writes in
 * front of a copy of m_body, with the end-of-file record behind. Since offsets inside a record
 * count from that record's own start, the body can be copied behind the header unchanged.
 */
#include "platform/metafile/emf_records.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/metafile/byte_writer.h"

namespace platform::metafile {

namespace {

// Top bit of a handle: it marks a stock object, which has no entry in the file's handle table.
constexpr uint32_t kStockFlag = 0x80000000u;

void PutRectL(ByteWriter& w, const Rect& r) {
    w.I32(r.left);
    w.I32(r.top);
    w.I32(r.right);
    w.I32(r.bottom);
}

// The inclusive box of points, as the bounds of a drawing record.
Rect PointBounds(std::span<const Point> points) {
    // Starts inside out so that the first point replaces all four sides. An empty span returns
    // this inverted box as it is.
    Rect r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const Point& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

// A box with exclusive right and bottom, as the records store it: inclusive.
Rect Inclusive(const Rect& box) {
    // A box from 0 to 100 is stored as 0 to 99. The INT_MIN test keeps the subtraction from
    // overflowing.
    return Rect{box.left, box.top, box.right > INT_MIN ? box.right - 1 : box.right,
                box.bottom > INT_MIN ? box.bottom - 1 : box.bottom};
}

int32_t HundredthsOfMillimetre(int pixels) {
    const double v = std::round(static_cast<double>(pixels) * 2540.0 / kReferenceDpi);
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace

// Decodes one sequence per turn. The defaults, U+FFFD and a length of 1, stand unless a branch
// matches, so a stray or cut-off byte costs one replacement and decoding resumes at the very next
// byte. Example: E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = 0xFFFD;
        size_t length = 1;
        // The range test comes first, so a sequence cut off by the end of the text fails here.
        // bits() has no such test and may be used only after cont() has accepted the same k.
        auto cont = [&](size_t k) {
            return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        };
        auto bits = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
        // Lead bytes C0 and C1 could only begin overlong forms, and F5 and above would pass
        // U+10FFFF, so they match no branch.
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b < 0xE0 && cont(1)) {
            c = ((b & 0x1Fu) << 6) | bits(1);
            length = 2;
        } else if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
            c = ((b & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
            length = 3;
            // Overlong forms and encoded surrogates are well-formed in their bits but not valid
            // characters; the whole sequence becomes one U+FFFD.
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        } else if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
            c = ((b & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
            length = 4;
            if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
        }
        if (c >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper
            // ten bits give D83D and lower ten DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

// One record: type and a size patched in when it ends, the body padded to four bytes.
class EmfRecorder::Record {
public:
    // The size is written as 0 here because it is not known until the body is complete; the
    // destructor fills it in.
    Record(EmfRecorder& owner, uint32_t type) : m_owner(owner), m_writer(owner.m_body), m_start(m_writer.Position()) {
        m_writer.U32(type);
        m_writer.U32(0);
    }
    // Ends the record, so its scope decides its length: one Record must be gone before the next is
    // opened on the same recorder. The size counts the eight bytes of type and size and the
    // padding too, so 21 bytes of content are stored as 24.
    ~Record() {
        m_writer.PadFrom(m_start, 4);
        m_writer.PatchU32(m_start + 4, static_cast<uint32_t>(m_writer.Position() - m_start));
        ++m_owner.m_records;
    }
    // A copy would patch and count the same record a second time when destroyed.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ByteWriter& operator*() { return m_writer; }
    ByteWriter* operator->() { return &m_writer; }
    size_t Start() const { return m_start; }

private:
    EmfRecorder& m_owner;
    ByteWriter m_writer;
    // Must stay declared after m_writer, whose position initialises it.
    size_t m_start;
};

EmfRecorder::EmfRecorder(const Rect& client) : m_client(client) {}

// Finish sizes the handle table from this maximum. A stock handle, with its top bit set, would
// swamp it.
void EmfRecorder::NoteHandle(uint32_t ih) {
    if (!(ih & kStockFlag)) m_maxHandle = std::max(m_maxHandle, ih);
}

void EmfRecorder::CreatePen(uint32_t ihPen, const PenDesc& pen) {
    NoteHandle(ihPen);
    if (!pen.extended) {
        Record r(*this, EMR_CREATEPEN);
        r->U32(ihPen);
        r->U32(pen.style);                                                       // LogPen.PenStyle
        // The field is signed, so a larger width is capped rather than turned negative.
        r->I32(static_cast<int32_t>(std::min<uint32_t>(pen.width, INT32_MAX)));  // LogPen.Width.x
        r->I32(0);
        r->U32(pen.color);
        return;
    }
    Record r(*this, EMR_EXTCREATEPEN);
    const auto entries = static_cast<uint32_t>(pen.dashes.size());
    // Readers expect room for one style entry even when there is none.
    const uint32_t size = 52 + 4 * std::max<uint32_t>(entries, 1);
    r->U32(ihPen);
    r->U32(size);  // offBmi: no pattern bitmap, so the offsets point at the record's end
    r->U32(0);     // cbBmi
    r->U32(size);  // offBits
    r->U32(0);     // cbBits
    // LogPenEx
    r->U32(pen.style);
    r->U32(pen.width);
    r->U32(pen.Kind() == PS_NULL ? BS_NULL : BS_SOLID);  // BrushStyle
    r->U32(pen.color);
    r->U32(0);  // BrushHatch
    r->U32(entries);
    for (uint32_t d : pen.dashes) r->U32(d);
    // Fills the one entry that size allows for when there are no dashes.
    if (entries == 0) r->U32(0);
}

void EmfRecorder::CreateBrushIndirect(uint32_t ihBrush, const BrushDesc& brush) {
    NoteHandle(ihBrush);
    Record r(*this, EMR_CREATEBRUSHINDIRECT);
    r->U32(ihBrush);
    r->U32(brush.style);
    r->U32(brush.color);
    r->U32(0);  // BrushHatch
}

void EmfRecorder::ExtCreateFontIndirectW(uint32_t ihFont, const LogFont& font) {
    NoteHandle(ihFont);
    Record r(*this, EMR_EXTCREATEFONTINDIRECTW);
    r->U32(ihFont);
    const size_t start = r->Position();
    // LogFont
    r->I32(font.lfHeight);
    r->I32(font.lfWidth);
    r->I32(font.lfEscapement);
    r->I32(font.lfOrientation);
    r->I32(font.lfWeight);
    r->U8(font.lfItalic);
    r->U8(font.lfUnderline);
    r->U8(font.lfStrikeOut);
    r->U8(font.lfCharSet);
    r->U8(font.lfOutPrecision);
    r->U8(font.lfClipPrecision);
    r->U8(font.lfQuality);
    r->U8(font.lfPitchAndFamily);
    std::u16string face = Utf8ToUtf16(font.FaceName());
    // At most 31 units, so that the 32-unit field always ends in a NUL. A face of 5 units is
    // followed by 54 zero bytes.
    face.resize(std::min<size_t>(face.size(), 31));
    for (char16_t c : face) r->U16(c);
    r->Zeros(2 * (32 - face.size()));  // FaceName, NUL-padded
    // The rest of LogFontPanose: FullName, Style, Version, StyleSize, Match, Reserved, VendorId,
    // Culture and Panose all zero, which players read as "no further description".
    r->Zeros(kLogFontPanoseSize - (r->Position() - start));
}

void EmfRecorder::SelectObject(uint32_t ihObject) {
    NoteHandle(ihObject);
    Record r(*this, EMR_SELECTOBJECT);
    r->U32(ihObject);
}

void EmfRecorder::DeleteObject(uint32_t ihObject) {
    // No NoteHandle here: creating or selecting the index has already counted it.
    Record r(*this, EMR_DELETEOBJECT);
    r->U32(ihObject);
}

void EmfRecorder::SetBkMode(uint32_t mode) {
    Record r(*this, EMR_SETBKMODE);
    r->U32(mode);
}

void EmfRecorder::SetPolyFillMode(uint32_t mode) {
    Record r(*this, EMR_SETPOLYFILLMODE);
    r->U32(mode);
}

void EmfRecorder::SetTextAlign(uint32_t align) {
    Record r(*this, EMR_SETTEXTALIGN);
    r->U32(align);
}

void EmfRecorder::SetTextColor(COLORREF color) {
    Record r(*this, EMR_SETTEXTCOLOR);
    r->U32(color);
}

void EmfRecorder::SetBkColor(COLORREF color) {
    Record r(*this, EMR_SETBKCOLOR);
    r->U32(color);
}

void EmfRecorder::SaveDC() { Record r(*this, EMR_SAVEDC); }

void EmfRecorder::RestoreDC(int32_t savedDC) {
    Record r(*this, EMR_RESTOREDC);
    r->I32(savedDC);
}

void EmfRecorder::MoveToEx(Point p) {
    Record r(*this, EMR_MOVETOEX);
    r->I32(p.x);
    r->I32(p.y);
}

void EmfRecorder::IntersectClipRect(const Rect& clip) {
    Record r(*this, EMR_INTERSECTCLIPRECT);
    PutRectL(*r, clip);
}

void EmfRecorder::LineTo(Point p) {
    Record r(*this, EMR_LINETO);
    r->I32(p.x);
    r->I32(p.y);
}

void EmfRecorder::PointsRecord(uint32_t type, std::span<const Point> points) {
    // The 28 bytes are type and size, bounds and count; each point adds 8, so three points make
    // 52. The test precedes the Record, so a refused call leaves no trace in the body or the
    // count.
    if (points.size() > (UINT32_MAX - 28) / 8) return;  // beyond what a record's size can say
    Record r(*this, type);
    PutRectL(*r, PointBounds(points));
    r->U32(static_cast<uint32_t>(points.size()));
    for (const Point& p : points) {
        r->I32(p.x);
        r->I32(p.y);
    }
}

void EmfRecorder::Polyline(std::span<const Point> points) { PointsRecord(EMR_POLYLINE, points); }
void EmfRecorder::Polygon(std::span<const Point> points) { PointsRecord(EMR_POLYGON, points); }

void EmfRecorder::Ellipse(const Rect& box) {
    Record r(*this, EMR_ELLIPSE);
    PutRectL(*r, Inclusive(box));
}

void EmfRecorder::Rectangle(const Rect& box) {
    Record r(*this, EMR_RECTANGLE);
    PutRectL(*r, Inclusive(box));
}

void EmfRecorder::ExtTextOutW(Point reference, std::u16string_view text, std::span<const int32_t> dx,
                              const Rect& bounds, uint32_t options, const Rect& clip) {
    if (text.size() > (UINT32_MAX - 76) / 6) return;  // beyond what a record's size can say
    Record r(*this, EMR_EXTTEXTOUTW);
    PutRectL(*r, bounds);
    r->U32(GM_COMPATIBLE);                        // iGraphicsMode
    const float scale = 2540.0f / kReferenceDpi;  // page units to .01 mm
    r->F32(scale);                                // exScale
    r->F32(scale);                                // eyScale
    // EmrText
    constexpr uint32_t kStringOffset = 76;  // record header, bounds, mode, scales and EmrText
    const auto chars = static_cast<uint32_t>(text.size());
    // The advances start on a four-byte boundary after the text: 5 units take 10 bytes, rounded up
    // to 12, which puts them at 88.
    const uint32_t dxOffset = kStringOffset + ((2 * chars + 3) & ~3u);
    r->I32(reference.x);
    r->I32(reference.y);
    r->U32(chars);
    r->U32(kStringOffset);  // offString
    r->U32(options);
    PutRectL(*r, clip);  // Rectangle
    r->U32(dxOffset);    // offDx
    for (char16_t c : text) r->U16(c);
    // Brings the writer to the dxOffset announced above; both must round the same way.
    r->PadFrom(r.Start(), 4);
    // Readers expect one advance per unit, so a short dx is filled up with zeros and surplus
    // entries are dropped.
    for (size_t i = 0; i < text.size(); ++i) r->I32(i < dx.size() ? dx[i] : 0);
}

void EmfRecorder::EmfPlusComment(std::span<const uint8_t> emfPlusRecords) {
    Record r(*this, EMR_COMMENT);
    // DataSize counts the identifier and the data but not the record's padding: 5 bytes of data
    // give 9.
    r->U32(static_cast<uint32_t>(4 + emfPlusRecords.size()));  // DataSize
    r->U32(EMR_COMMENT_EMFPLUS);
    r->Bytes(emfPlusRecords);
}

std::vector<uint8_t> EmfRecorder::Finish() const {
    std::vector<uint8_t> file;
    if (kEmfHeaderSize + m_body.size() + 20 > UINT32_MAX) return file;  // the header could not say its size
    file.reserve(kEmfHeaderSize + m_body.size() + 20);
    ByteWriter w(file);
    const uint64_t total = kEmfHeaderSize + m_body.size() + 20;
    w.U32(EMR_HEADER);
    w.U32(kEmfHeaderSize);
    // Bounds and frame are the picture's box whatever was drawn, both inclusive.
    PutRectL(w, Inclusive(m_client));
    w.I32(HundredthsOfMillimetre(m_client.left));
    w.I32(HundredthsOfMillimetre(m_client.top));
    w.I32(HundredthsOfMillimetre(m_client.right));
    w.I32(HundredthsOfMillimetre(m_client.bottom));
    w.U32(ENHMETA_SIGNATURE);
    w.U32(0x00010000);                                                          // Version
    w.U32(static_cast<uint32_t>(total));                                        // Bytes
    w.U32(RecordCount());                                                       // Records
    // The field has 16 bits, hence the cap. A highest index of 3 gives 4 handles; a file without
    // objects gives 1.
    w.U16(static_cast<uint16_t>(std::min<uint32_t>(m_maxHandle + 1, 0xFFFF)));  // Handles: index 0 is reserved
    w.U16(0);                                                                   // Reserved
    w.U32(0);                                                                   // nDescription
    w.U32(0);                                                                   // offDescription
    w.U32(0);                                                                   // nPalEntries
    w.I32(kReferenceDeviceWidth);                                               // Device
    w.I32(kReferenceDeviceHeight);
    // 25.4 mm to the inch, with both sides times ten to stay in integers: 1920 * 254 / 960 = 508.
    w.I32(kReferenceDeviceWidth * 254 / (kReferenceDpi * 10));  // Millimeters
    w.I32(kReferenceDeviceHeight * 254 / (kReferenceDpi * 10));
    w.U32(0);                                                                      // cbPixelFormat
    w.U32(0);                                                                      // offPixelFormat
    w.U32(0);                                                                      // bOpenGL
    w.U32(static_cast<uint32_t>(kReferenceDeviceWidth * 25400 / kReferenceDpi));   // MicrometersX
    w.U32(static_cast<uint32_t>(kReferenceDeviceHeight * 25400 / kReferenceDpi));  // MicrometersY
    w.Bytes(m_body);
    // Written by hand, since a Record would add it to m_body and recording could not go on after
    // it. SizeLast repeats the record's size as the file's last four bytes, so a reader can find
    // this record from the end.
    w.U32(EMR_EOF);
    w.U32(20);
    w.U32(0);   // nPalEntries
    w.U32(16);  // offPalEntries
    w.U32(20);  // SizeLast
    return file;
}

}  // namespace platform::metafile
