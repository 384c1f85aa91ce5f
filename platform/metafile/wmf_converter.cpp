/*
 * Turns an enhanced metafile held in memory into a placeable Windows metafile, or reports failure
 * without returning a partial result. A converter checks the header, writes the window setup, then
 * walks the records in file order and hands each to a switch that appends the matching output
 * records. The output goes through a builder that measures each record and numbers the objects as
 * a player would, so creates and deletes must be written in the order the slots are taken and
 * freed. Alongside, the converter tracks the selected pen, the current position and the saved
 * states, because it cuts dashes and clips lines itself. The file version reads the input whole
 * and writes only after the conversion has succeeded.
 */
#include "platform/metafile/wmf_converter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "platform/draw_types.h"
#include "platform/files/whole_file.h"
#include "platform/font_engine.h"
#include "platform/line_geometry.h"
#include "platform/metafile/byte_writer.h"
#include "platform/metafile/emf_records.h"

namespace platform {

namespace {

using metafile::ByteReader;
using metafile::ByteWriter;

// Function numbers of the records written here. Each is one 16-bit word that follows the 32-bit
// size at the start of a record.
enum WmfRecordType : uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETPOLYFILLMODE = 0x0106,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DELETEOBJECT = 0x01F0,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_EXTTEXTOUT = 0x0A32,
};

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint16_t MM_ANISOTROPIC = 8;
constexpr uint16_t MEMORYMETAFILE = 1;
constexpr uint16_t METAVERSION300 = 0x0300;
// The range is kept symmetric, so -32768 counts as out of range although 16 bits could hold it.
constexpr int kMaxCoordinate = 32767;
constexpr size_t kMaxPolyPoints = 16000;  // per record; a point count is 16 bits

// 0x80 to 0x9F of Windows-1252; 0 where the code page has no character.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// For values that must not move: the caller gives up or skips the item when this is false.
bool Fits16(int64_t v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }
// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and put
// the point on the other side of the picture.
int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -kMaxCoordinate, kMaxCoordinate)); }

using Polyline = std::vector<Vec2>;

// Sutherland-Hodgman against a box keeps the winding of every point inside it.
Polyline ClipPolygon(Polyline poly, const BoxD& box) {
    // Clips against one side of the box. Starting with the last point as the previous one takes in
    // the closing edge. A cut is computed only when exactly one end is inside, so the two ends
    // differ in that coordinate and the division below cannot be by zero.
    auto edge = [](const Polyline& in, auto inside, auto cut) {
        Polyline out;
        if (in.empty()) return out;
        Vec2 prev = in.back();
        for (const Vec2& cur : in) {
            // The crossing goes in before the current point, so the points stay in order along the
            // outline.
            if (inside(cur) != inside(prev)) out.push_back(cut(prev, cur));
            if (inside(cur)) out.push_back(cur);
            prev = cur;
        }
        return out;
    };
    // The edge's y at a given x. From (-10, 0) to (10, 20) cut at x = 0, this gives 0 + 20 * 10 /
    // 20 = 10, so the point (0, 10).
    auto atX = [](Vec2 a, Vec2 b, double x) { return Vec2{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    auto atY = [](Vec2 a, Vec2 b, double y) { return Vec2{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    // Each pass works on the result of the one before, so after four passes the polygon lies
    // within all four sides. One that is wholly outside becomes empty on the way and stays empty.
    poly = edge(
        poly, [&](Vec2 p) { return p.x >= box.left; }, [&](Vec2 a, Vec2 b) { return atX(a, b, box.left); });
    poly = edge(
        poly, [&](Vec2 p) { return p.x <= box.right; }, [&](Vec2 a, Vec2 b) { return atX(a, b, box.right); });
    poly = edge(
        poly, [&](Vec2 p) { return p.y >= box.top; }, [&](Vec2 a, Vec2 b) { return atY(a, b, box.top); });
    poly = edge(
        poly, [&](Vec2 p) { return p.y <= box.bottom; }, [&](Vec2 a, Vec2 b) { return atY(a, b, box.bottom); });
    return poly;
}

// Collects the records of the output and puts the two headers before them at the end, when the
// object count and the largest record are known. Create records carry no number, since a player
// gives each new object the lowest free slot; the slot table here repeats that choice, so it needs
// one TakeSlot for each create record and one FreeSlot for each delete record.
class WmfBuilder {
public:
    // One record: size in 16-bit words, function, parameters.
    template <typename Fill>
    void Record(uint16_t function, Fill fill) {
        ByteWriter w(m_body);
        const size_t start = w.Position();
        // The size is not known until the parameters are written, so a zero holds its place and is
        // patched below. The fill function must not start another record, which would end up
        // inside this one and be counted in its size.
        w.U32(0);
        w.U16(function);
        fill(w);
        w.PadFrom(start, 2);
        // The size counts the whole record, its own field included: a record without parameters
        // has 4 + 2 bytes, so 3 words.
        const auto words = static_cast<uint32_t>((w.Position() - start) / 2);
        w.PatchU32(start, words);
        m_maxRecord = std::max(m_maxRecord, words);
    }

    // The lowest free slot of the object table, as a player assigns it.
    uint16_t TakeSlot() {
        auto free = std::find(m_slots.begin(), m_slots.end(), false);
        // With no gap to reuse the table grows by one. It never shrinks, so its length is the
        // highest number of slots in use at one time.
        if (free == m_slots.end()) free = m_slots.insert(m_slots.end(), false);
        *free = true;
        return static_cast<uint16_t>(free - m_slots.begin());
    }
    void FreeSlot(uint16_t slot) {
        if (slot < m_slots.size()) m_slots[slot] = false;
    }

    // Must be called once and last, because it appends the end record to the body before the sizes
    // are taken.
    std::vector<uint8_t> Finish(int left, int top, int right, int bottom) {
        Record(META_EOF, [](ByteWriter&) {});
        std::vector<uint8_t> file;
        ByteWriter w(file);
        // Placeable header: bounds in logical units, 96 of them to the inch, and the XOR of the
        // ten words before the checksum.
        w.U32(kPlaceableKey);
        w.U16(0);  // HWmf
        w.I16(static_cast<int16_t>(left));
        w.I16(static_cast<int16_t>(top));
        w.I16(static_cast<int16_t>(right));
        w.I16(static_cast<int16_t>(bottom));
        w.U16(metafile::kReferenceDpi);  // Inch
        w.U32(0);                        // Reserved
        uint16_t checksum = 0;
        // Runs over the 20 bytes written so far, low byte first in each word, so it has to come
        // after the reserved field and before the checksum itself is appended.
        for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint16_t>(file[i] | (file[i + 1] << 8));
        w.U16(checksum);
        // META_HEADER
        const uint64_t words = 9 + m_body.size() / 2;
        w.U16(MEMORYMETAFILE);
        w.U16(9);  // HeaderSize
        w.U16(METAVERSION300);
        w.U32(static_cast<uint32_t>(words));                                     // Size
        // The length of the slot table, not the number of create records: a slot that was freed
        // and reused counts once.
        w.U16(static_cast<uint16_t>(std::min<size_t>(m_slots.size(), 0xFFFF)));  // NumberOfObjects
        w.U32(m_maxRecord);                                                      // MaxRecord
        w.U16(0);                                                                // NumberOfMembers
        w.Bytes(m_body);
        return file;
    }

    size_t BodySize() const { return m_body.size(); }

private:
    std::vector<uint8_t> m_body;
    // In words. The smallest record, one without parameters, already has 3.
    uint32_t m_maxRecord = 3;
    std::vector<bool> m_slots;
};

// Reads one enhanced metafile and writes its counterpart. An object is for one run only, since the
// output, the handle maps and the tracked state build up from record to record. EMF handles are
// looked up in a map to find the slot that the output's records name.
class Converter {
public:
    explicit Converter(std::span<const uint8_t> emf) : m_in(emf) {}
    std::optional<std::vector<uint8_t>> Run();

private:
    bool Convert(size_t at, uint32_t type, uint32_t size);
    void PointsRecord(uint16_t function, size_t at, uint32_t size);
    void Points(uint16_t function, const Polyline& points);
    void BoxRecord(uint16_t function, size_t at);
    void TextRecord(size_t at, uint32_t size);
    void CreatePen(uint32_t ih, uint32_t style, uint32_t width, COLORREF color);
    void CreateBrush(uint32_t ih, uint32_t style, COLORREF color);
    void CreateFont(uint32_t ih, const LogFont& font);
    void Select(uint32_t ih);
    void Delete(uint32_t ih);
    uint16_t StockStandIn(uint32_t number);
    uint16_t Bind(uint32_t ih);

    ByteReader m_in;
    WmfBuilder m_out;
    std::unordered_map<uint32_t, uint16_t> m_slotOf;     // EMF handle to object-table slot
    std::unordered_map<uint32_t, uint16_t> m_stockSlot;  // stock object number to its stand-in
    // Set when a record is too short for what it claims to hold. It is never cleared, so the
    // record being converted ends the whole run.
    bool m_failed = false;

    // Pens with patterns of their own have no Windows metafile form: what they draw is cut into
    // its dashes here, each drawn with the solid pen that stands in for them.
    struct PenTrack {
        uint32_t width = 1;
        std::vector<double> dashes;  // empty: the pen's own style
    };
    // The part of the source's device context that the conversion needs itself. It is copied as a
    // whole on save and restore, so whatever is added here follows SaveDC and RestoreDC without
    // further code.
    struct DcTrack {
        uint32_t pen = kStockObjectFlag | BLACK_PEN;
        // Where the source's current position is, before clipping and 16-bit limits; the output's
        // position is tracked apart from it.
        Vec2 position;
    };
    const PenTrack* SelectedPen() const;
    // Where geometry drawn with the selected pen is cut off: far enough outside the picture that
    // nothing inside it changes, since players that fit their view to what is drawn (and ignore
    // the clip) would otherwise shrink the picture to take in what lies beyond its edges.
    BoxD DrawingBox() const;
    void DrawDashed(Polyline points, const std::vector<double>& dashes);
    void Line(Vec2 from, Vec2 to);
    void MoveTo(Vec2 to);
    std::unordered_map<uint32_t, PenTrack> m_pens;  // EMF pen handle to what the conversion needs of it
    DcTrack m_dc;
    // One entry for each save that is still open, oldest first.
    std::vector<DcTrack> m_savedDc;
    BoxD m_picture{0, 0, 0, 0};  // the picture's pixel centres
    std::optional<Vec2> m_wmfPosition;  // the current position of a player of the output
};

uint16_t Converter::Bind(uint32_t ih) {
    if (auto old = m_slotOf.find(ih); old != m_slotOf.end()) {
        // A handle created again without a delete: the old object goes first.
        const uint16_t slot = old->second;
        m_out.Record(META_DELETEOBJECT, [&](ByteWriter& w) { w.U16(slot); });
        m_out.FreeSlot(slot);
    }
    const uint16_t slot = m_out.TakeSlot();
    m_slotOf[ih] = slot;
    return slot;
}

// Writes the pen and gives its handle a slot, but does not enter it in the pen map. The callers
// that convert pen records do that, so stock pens and the background pen stay out of the map.
void Converter::CreatePen(uint32_t ih, uint32_t style, uint32_t width, COLORREF color) {
    uint32_t kind = style & PS_STYLE_MASK;
    // Patterns of their own and alternate pixels have no Windows metafile form.
    if (kind == PS_USERSTYLE) kind = PS_SOLID;
    if (kind == PS_ALTERNATE) kind = PS_DOT;
    // Line style, end caps and joins are kept; the pen type bits are dropped.
    const auto wmfStyle = static_cast<uint16_t>(kind | (style & (PS_ENDCAP_MASK | PS_JOIN_MASK)));
    m_out.Record(META_CREATEPENINDIRECT, [&](ByteWriter& w) {
        w.U16(wmfStyle);
        // The width is a point in this format; only its x counts, so y is written as zero.
        w.I16(Clamp16(width));
        w.I16(0);
        w.U32(color & 0xFFFFFF);
    });
    Bind(ih);
}

void Converter::CreateBrush(uint32_t ih, uint32_t style, COLORREF color) {
    m_out.Record(META_CREATEBRUSHINDIRECT, [&](ByteWriter& w) {
        // Any brush that is not null becomes a solid one in its colour.
        w.U16(static_cast<uint16_t>(style == BS_NULL ? BS_NULL : BS_SOLID));
        w.U32(color & 0xFFFFFF);
        w.U16(0);  // BrushHatch
    });
    Bind(ih);
}

void Converter::CreateFont(uint32_t ih, const LogFont& font) {
    m_out.Record(META_CREATEFONTINDIRECT, [&](ByteWriter& w) {
        w.I16(Clamp16(font.lfHeight));
        w.I16(Clamp16(font.lfWidth));
        w.I16(Clamp16(font.lfEscapement));
        w.I16(Clamp16(font.lfOrientation));
        w.I16(Clamp16(font.lfWeight));
        for (uint8_t b : {font.lfItalic, font.lfUnderline, font.lfStrikeOut, font.lfCharSet, font.lfOutPrecision,
                          font.lfClipPrecision, font.lfQuality, font.lfPitchAndFamily})
            w.U8(b);
        std::string face = ToWindows1252(metafile::Utf8ToUtf16(font.FaceName()));
        // The name field is always 32 bytes and ends with at least one zero, so 31 are left for
        // the name. With one byte per character the cut cannot split one: "Arial" takes 5 bytes
        // and 27 zeros follow.
        face.resize(std::min<size_t>(face.size(), 31));
        for (char c : face) w.U8(static_cast<uint8_t>(c));
        w.Zeros(32 - face.size());
    });
    Bind(ih);
}

// Windows metafiles cannot select stock objects: each one used gets an object of its own once.
uint16_t Converter::StockStandIn(uint32_t number) {
    if (auto found = m_stockSlot.find(number); found != m_stockSlot.end()) return found->second;
    // The stock flag keeps this temporary key apart from the handles of recorded objects while the
    // create functions enter it in the handle map.
    const uint32_t key = kStockObjectFlag | number;
    switch (number) {
        case WHITE_BRUSH: CreateBrush(key, BS_SOLID, 0xFFFFFF); break;
        case BLACK_BRUSH: CreateBrush(key, BS_SOLID, 0x000000); break;
        case NULL_BRUSH: CreateBrush(key, BS_NULL, 0); break;
        case WHITE_PEN: CreatePen(key, PS_SOLID, 1, 0xFFFFFF); break;
        case BLACK_PEN: CreatePen(key, PS_SOLID, 1, 0x000000); break;
        case NULL_PEN: CreatePen(key, PS_NULL, 1, 0); break;
        case DEFAULT_GUI_FONT: {
            LogFont font;
            if (!GetDefaultGuiFont(font)) font.SetFaceName("Arial");
            CreateFont(key, font);
            break;
        }
        default: {  // the system font
            LogFont font;
            font.lfHeight = 16;
            font.lfWeight = 700;
            font.SetFaceName("Arial");
            CreateFont(key, font);
            break;
        }
    }
    const uint16_t slot = m_slotOf[key];
    m_slotOf.erase(key);
    m_stockSlot[number] = slot;
    return slot;
}

void Converter::Select(uint32_t ih) {
    uint16_t slot = 0;
    if (ih & kStockObjectFlag) {
        const uint32_t number = ih & ~kStockObjectFlag;
        slot = StockStandIn(number);
        // Stock brushes and fonts must leave the tracked pen as it is.
        if (number == WHITE_PEN || number == BLACK_PEN || number == NULL_PEN) m_dc.pen = ih;
    } else {
        const auto found = m_slotOf.find(ih);
        // Selecting a handle that was never created, or was deleted, writes nothing, so the
        // previous object stays selected.
        if (found == m_slotOf.end()) return;
        slot = found->second;
        // Pens, brushes and fonts share one range of handles; an entry in the pen map is what
        // marks this one as a pen.
        if (m_pens.contains(ih)) m_dc.pen = ih;
    }
    m_out.Record(META_SELECTOBJECT, [&](ByteWriter& w) { w.U16(slot); });
}

void Converter::Delete(uint32_t ih) {
    const auto found = m_slotOf.find(ih);
    if (found == m_slotOf.end()) return;
    const uint16_t slot = found->second;
    m_out.Record(META_DELETEOBJECT, [&](ByteWriter& w) { w.U16(slot); });
    m_out.FreeSlot(slot);
    m_slotOf.erase(found);
    m_pens.erase(ih);
}

// Null for stock pens, which have no entry. Callers then take the pen as one unit wide with no
// dashes of its own.
const Converter::PenTrack* Converter::SelectedPen() const {
    const auto found = m_pens.find(m_dc.pen);
    return found == m_pens.end() ? nullptr : &found->second;
}

// The box depends on the pen selected at the time, so it is worked out anew for each drawing call.
BoxD Converter::DrawingBox() const {
    // One pixel beyond the edge for a thin pen keeps the pixel a line leaves out at its end
    // outside; a wide pen's half width more keeps its caps and joins outside too.
    const PenTrack* pen = SelectedPen();
    const double width = pen ? pen->width : 1;
    // A pen 5 wide gives ceil(2.5) + 1 = 4, so a picture from 0 to 99 is cut off at -4 and 103.
    const double margin = width > 1 ? std::ceil(width / 2) + 1 : 1;
    // Keeping the box itself within 16-bit coordinates means that what was clipped to it can be
    // rounded and written without moving.
    auto limit = [](double v) { return std::clamp<double>(v, -kMaxCoordinate, kMaxCoordinate); };
    return BoxD{limit(m_picture.left - margin), limit(m_picture.top - margin), limit(m_picture.right + margin),
                limit(m_picture.bottom + margin)};
}

// Each dash becomes a polyline of its own, drawn with the solid pen that is already selected in
// the output. The dashes are cut to the drawing box as well.
void Converter::DrawDashed(Polyline points, const std::vector<double>& dashes) {
    for (const Polyline& dash : DashPolyline(points, dashes, DrawingBox()).pieces) Points(META_POLYLINE, dash);
}

void Converter::MoveTo(Vec2 to) {
    const int16_t x = Clamp16(std::llround(to.x)), y = Clamp16(std::llround(to.y));
    m_out.Record(META_MOVETO, [&](ByteWriter& w) {
        w.I16(y);
        w.I16(x);
    });
    // Keeps the rounded and limited values, since those are what the player holds; Line compares
    // its start with them.
    m_wmfPosition = Vec2{double(x), double(y)};
}

// A solid line from the current position; the part outside the drawing box is left out, and the
// output's current position follows what was written.
void Converter::Line(Vec2 from, Vec2 to) {
    const Vec2 ends[] = {from, to};
    // An empty dash list means no pattern, so only the clipping to the box takes effect.
    for (const Polyline& part : DashPolyline(ends, {}, DrawingBox()).pieces) {
        const Vec2 a{double(std::llround(part.front().x)), double(std::llround(part.front().y))};
        const Vec2 b{double(std::llround(part.back().x)), double(std::llround(part.back().y))};
        // Joined lines need no move between them: after (0,0) to (10,0), a line on to (10,5) is a
        // single LINETO. When the line before was clipped or left out, or a state was restored,
        // the positions differ or are unknown and the move is written.
        if (!m_wmfPosition || m_wmfPosition->x != a.x || m_wmfPosition->y != a.y) MoveTo(a);
        m_out.Record(META_LINETO, [&](ByteWriter& w) {
            w.I16(static_cast<int16_t>(b.y));
            w.I16(static_cast<int16_t>(b.x));
        });
        m_wmfPosition = b;
    }
}

// Clips the points and writes them as one or more records. Here each point is x before y, whereas
// the records with single coordinates and boxes have y first.
void Converter::Points(uint16_t function, const Polyline& points) {
    auto write = [&](std::span<const Vec2> part) {
        m_out.Record(function, [&](ByteWriter& w) {
            w.I16(static_cast<int16_t>(part.size()));
            for (const Vec2& p : part) {
                w.I16(Clamp16(static_cast<int64_t>(std::llround(p.x))));
                w.I16(Clamp16(static_cast<int64_t>(std::llround(p.y))));
            }
        });
    };
    const BoxD box = DrawingBox();
    if (function == META_POLYGON) {
        // A polygon is clipped as an area so that it stays closed and its fill is right; cutting
        // it like a line would leave open pieces.
        const Polyline clipped = ClipPolygon(points, box);
        // A polygon too long for one record is rare enough to be cut short rather than split.
        if (clipped.size() >= 2) write(std::span(clipped).first(std::min(clipped.size(), kMaxPolyPoints)));
        return;
    }
    for (const Polyline& part : DashPolyline(points, {}, box).pieces) {
        // Long polylines go into several records that share their end points.
        for (size_t start = 0; start + 1 < part.size(); start += kMaxPolyPoints - 1)
            write(std::span(part).subspan(start, std::min(kMaxPolyPoints, part.size() - start)));
    }
}

void Converter::PointsRecord(uint16_t function, size_t at, uint32_t size) {
    // Bounds (16 bytes), cptl, aptl
    const uint32_t count = m_in.U32(at + 24);
    // Dividing the room that is left, rather than multiplying the count, cannot overflow: a record
    // of 44 bytes has room for (44 - 28) / 8 = 2 points. The caller has made sure that the size is
    // at least 28.
    if (count > (size - 28) / 8) {
        m_failed = true;
        return;
    }
    Polyline points;
    points.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        points.push_back(
            Vec2{static_cast<double>(m_in.I32(at + 28 + 8 * i)), static_cast<double>(m_in.I32(at + 32 + 8 * i))});
    if (points.size() < 2) return;
    const PenTrack* pen = SelectedPen();
    // Null for pens whose style the output format has itself; their lines are written whole.
    const std::vector<double>* dashes = pen && !pen->dashes.empty() ? &pen->dashes : nullptr;
    if (!dashes) {
        Points(function, points);
        return;
    }
    if (function == META_POLYGON) {
        // The fill without an outline, then the outline's dashes.
        const auto found = m_slotOf.find(m_dc.pen);
        const int32_t pen = found == m_slotOf.end() ? -1 : found->second;  // before the table can grow
        const uint16_t nullPen = StockStandIn(NULL_PEN);
        // Written directly rather than through Select, so the tracked pen stays the dashed one and
        // the drawing box keeps the margin for its width.
        m_out.Record(META_SELECTOBJECT, [&](ByteWriter& w) { w.U16(nullPen); });
        Points(META_POLYGON, points);
        if (pen >= 0) m_out.Record(META_SELECTOBJECT, [&](ByteWriter& w) { w.U16(static_cast<uint16_t>(pen)); });
        // Repeating the first point gives the closing side its dashes too: a triangle becomes a
        // line through 4 points.
        points.push_back(points.front());
    }
    DrawDashed(std::move(points), *dashes);
}

void Converter::BoxRecord(uint16_t function, size_t at) {
    // The box is inclusive in the enhanced metafile and exclusive in the drawing call.
    const int64_t left = m_in.I32(at + 8), top = m_in.I32(at + 12);
    // Adding 1 in 64 bits keeps the largest 32-bit value from overflowing. A box from 0 to 9 is
    // written as 0 to 10.
    const int64_t right = int64_t{m_in.I32(at + 16)} + 1, bottom = int64_t{m_in.I32(at + 20)} + 1;
    m_out.Record(function, [&](ByteWriter& w) {
        w.I16(Clamp16(bottom));
        w.I16(Clamp16(right));
        w.I16(Clamp16(top));
        w.I16(Clamp16(left));
    });
}

// Converts the text to Windows-1252 and sums the advances to match, since one byte of output may
// stand for two UTF-16 units of input.
void Converter::TextRecord(size_t at, uint32_t size) {
    const int32_t x = m_in.I32(at + 36), y = m_in.I32(at + 40);
    const uint32_t chars = m_in.U32(at + 44), offString = m_in.U32(at + 48), options = m_in.U32(at + 52);
    const uint32_t offDx = m_in.U32(at + 72);
    // Offsets count from the start of the record. The offset is tested first, so the subtraction
    // after it cannot wrap.
    if (offString > size || chars > (size - offString) / 2) {
        m_failed = true;
        return;
    }
    // Advances that are absent or do not fit are not an error: the record goes out without them
    // and the player spaces the text by the font.
    const bool haveDx = offDx != 0 && offDx <= size && chars <= (size - offDx) / 4;
    // Text whose reference point lies beyond 16-bit coordinates is off the picture.
    if (!Fits16(x) || !Fits16(y) || chars == 0) return;
    std::u16string text;
    for (uint32_t i = 0; i < chars; ++i) text += static_cast<char16_t>(m_in.U16(at + offString + 2 * i));
    std::vector<uint8_t> units;
    std::string bytes = ToWindows1252(text, &units);
    if (bytes.size() > INT16_MAX) {  // a string length is 16 bits
        bytes.resize(INT16_MAX);
        // Holds one entry for each byte, so both are cut to the same length.
        units.resize(INT16_MAX);
    }
    const bool clipped = (options & metafile::ETO_CLIPPED) != 0;
    m_out.Record(META_EXTTEXTOUT, [&](ByteWriter& w) {
        w.I16(static_cast<int16_t>(y));
        w.I16(static_cast<int16_t>(x));
        w.I16(static_cast<int16_t>(bytes.size()));
        w.U16(static_cast<uint16_t>(clipped ? metafile::ETO_CLIPPED : 0));
        // The box is part of the record only when the clip flag is set; a player would read it as
        // text otherwise. In this record it runs left, top, right, bottom, unlike the box records.
        if (clipped)
            for (size_t k = 56; k < 72; k += 4) w.I16(Clamp16(m_in.I32(at + k)));
        const size_t stringStart = w.Position();
        for (char c : bytes) w.U8(static_cast<uint8_t>(c));
        // The advances must start on a whole word, so a string of 3 bytes gets one more.
        w.PadFrom(stringStart, 2);
        if (haveDx) {
            size_t unit = 0;
            for (uint8_t n : units) {
                int64_t advance = 0;
                // A surrogate pair became one question mark, which takes the advances of both
                // halves: 12 and 0 give 12. The text after it therefore keeps its place.
                for (uint8_t k = 0; k < n; ++k, ++unit) advance += m_in.I32(at + offDx + 4 * unit);
                w.I16(Clamp16(advance));
            }
        }
    });
}

// Converts one record and returns false when it is malformed, which ends the run. The size
// includes the 8 bytes of type and size, and so do the offsets and minimum sizes below.
bool Converter::Convert(size_t at, uint32_t type, uint32_t size) {
    using namespace metafile;
    auto need = [&](uint32_t bytes) {
        if (size < bytes) m_failed = true;
        return size >= bytes;
    };
    switch (type) {
        case EMR_CREATEPEN:
            if (need(28)) {
                const uint32_t ih = m_in.U32(at + 8);
                CreatePen(ih, m_in.U32(at + 12), m_in.U32(at + 16), m_in.U32(at + 24));
                // Replaces whatever the handle held before, dashes included.
                m_pens[ih] = PenTrack{m_in.U32(at + 16), {}};
            }
            break;
        case EMR_EXTCREATEPEN:
            if (need(52)) {
                const uint32_t ih = m_in.U32(at + 8), style = m_in.U32(at + 28), entries = m_in.U32(at + 48);
                CreatePen(ih, style, m_in.U32(at + 32), m_in.U32(at + 40));
                PenTrack& pen = m_pens[ih] = PenTrack{m_in.U32(at + 32), {}};
                // Only geometric pens have a real width; the others are drawn one pixel wide, so
                // the drawing box must not grow with the number in the record.
                if ((style & PS_TYPE_MASK) != PS_GEOMETRIC) pen.width = 1;
                if ((style & PS_STYLE_MASK) == PS_USERSTYLE && entries > 0) {
                    // Checked before any entry is read, so a false count cannot make the list grow
                    // without limit.
                    if (entries > (size - 52) / 4) {
                        m_failed = true;
                        break;
                    }
                    std::vector<double>& dashes = pen.dashes;
                    for (uint32_t i = 0; i < entries; ++i) dashes.push_back(m_in.U32(at + 52 + 4 * i));
                }
            }
            break;
        case EMR_CREATEBRUSHINDIRECT:
            if (need(24)) {
                CreateBrush(m_in.U32(at + 8), m_in.U32(at + 12), m_in.U32(at + 16));
                // The handle may have belonged to a pen before. Left in the pen map, selecting
                // this brush would change the tracked pen.
                m_pens.erase(m_in.U32(at + 8));
            }
            break;
        case EMR_EXTCREATEFONTINDIRECTW:
            // The 92 bytes are five 32-bit numbers, eight single bytes and 32 UTF-16 units for the
            // name.
            if (need(12 + 92)) {
                LogFont font;
                const size_t f = at + 12;
                font.lfHeight = m_in.I32(f);
                font.lfWidth = m_in.I32(f + 4);
                font.lfEscapement = m_in.I32(f + 8);
                font.lfOrientation = m_in.I32(f + 12);
                font.lfWeight = m_in.I32(f + 16);
                font.lfItalic = m_in.U8(f + 20);
                font.lfUnderline = m_in.U8(f + 21);
                font.lfStrikeOut = m_in.U8(f + 22);
                font.lfCharSet = m_in.U8(f + 23);
                font.lfOutPrecision = m_in.U8(f + 24);
                font.lfClipPrecision = m_in.U8(f + 25);
                font.lfQuality = m_in.U8(f + 26);
                font.lfPitchAndFamily = m_in.U8(f + 27);
                std::u16string face;
                for (size_t i = 0; i < 32; ++i) {
                    const char16_t c = m_in.U16(f + 28 + 2 * i);
                    // A name that fills all 32 units has no terminator; the loop's limit ends it
                    // then.
                    if (c == 0) break;
                    face += c;
                }
                font.SetFaceName(ToUtf8(face));
                CreateFont(m_in.U32(at + 8), font);
                m_pens.erase(m_in.U32(at + 8));
            }
            break;
        case EMR_SELECTOBJECT:
            if (need(12)) Select(m_in.U32(at + 8));
            break;
        case EMR_DELETEOBJECT:
            if (need(12)) Delete(m_in.U32(at + 8));
            break;
        case EMR_SETBKMODE:
        case EMR_SETPOLYFILLMODE:
        case EMR_SETTEXTALIGN:
            if (need(12)) {
                const uint16_t function = type == EMR_SETBKMODE         ? META_SETBKMODE
                                          : type == EMR_SETPOLYFILLMODE ? META_SETPOLYFILLMODE
                                                                        : META_SETTEXTALIGN;
                const auto value = static_cast<uint16_t>(m_in.U32(at + 8));
                m_out.Record(function, [&](ByteWriter& w) { w.U16(value); });
            }
            break;
        case EMR_SETTEXTCOLOR:
        case EMR_SETBKCOLOR:
            if (need(12)) {
                const uint32_t color = m_in.U32(at + 8) & 0xFFFFFF;
                m_out.Record(type == EMR_SETTEXTCOLOR ? META_SETTEXTCOLOR : META_SETBKCOLOR,
                             [&](ByteWriter& w) { w.U32(color); });
            }
            break;
        case EMR_SAVEDC:
            m_out.Record(META_SAVEDC, [](ByteWriter&) {});
            // Goes together with the record above: the tracked states must match the player's
            // stack, or later restores would bring back the wrong pen and position.
            m_savedDc.push_back(m_dc);
            break;
        case EMR_RESTOREDC:
            if (need(12)) {
                const int32_t level = m_in.I32(at + 8);
                const int64_t depth = static_cast<int64_t>(m_savedDc.size());
                // A negative level counts back from the latest save, a positive one is the number
                // of a save from the oldest. With three open saves, -1 gives index 2 and 1 gives
                // index 0. Zero gives -1 and leaves the tracked state alone.
                const int64_t keep = level < 0 ? depth + level : int64_t{level} - 1;
                if (keep >= 0 && keep < depth) {
                    m_dc = m_savedDc[static_cast<size_t>(keep)];
                    // Drops the restored state and those saved after it, so it has to come after
                    // the copy above.
                    m_savedDc.resize(static_cast<size_t>(keep));
                }
                m_out.Record(META_RESTOREDC, [&](ByteWriter& w) { w.I16(Clamp16(level)); });
                m_wmfPosition.reset();  // a restored state brings its own current position
            }
            break;
        case EMR_MOVETOEX:
        case EMR_LINETO:
            if (need(16)) {
                // Taken before the update below, since a line starts where the last move or line
                // ended.
                const Vec2 from = m_dc.position;
                m_dc.position = Vec2{static_cast<double>(m_in.I32(at + 8)), static_cast<double>(m_in.I32(at + 12))};
                const PenTrack* pen = SelectedPen();
                if (type == EMR_MOVETOEX) {
                    MoveTo(m_dc.position);
                } else if (pen && !pen->dashes.empty()) {
                    DrawDashed({from, m_dc.position}, pen->dashes);
                    // A dashed line still moves the current position to its end.
                    MoveTo(m_dc.position);
                } else {
                    Line(from, m_dc.position);
                }
            }
            break;
        case EMR_POLYLINE:
            if (need(28)) PointsRecord(META_POLYLINE, at, size);
            break;
        case EMR_POLYGON:
            if (need(28)) PointsRecord(META_POLYGON, at, size);
            break;
        case EMR_INTERSECTCLIPRECT:
            if (need(24)) {
                // Both formats hold the box as the call has it, right and bottom exclusive.
                const int64_t left = m_in.I32(at + 8), top = m_in.I32(at + 12);
                const int64_t right = m_in.I32(at + 16), bottom = m_in.I32(at + 20);
                m_out.Record(META_INTERSECTCLIPRECT, [&](ByteWriter& w) {
                    w.I16(Clamp16(bottom));
                    w.I16(Clamp16(right));
                    w.I16(Clamp16(top));
                    w.I16(Clamp16(left));
                });
            }
            break;
        case EMR_ELLIPSE:
            if (need(24)) BoxRecord(META_ELLIPSE, at);
            break;
        case EMR_RECTANGLE:
            if (need(24)) BoxRecord(META_RECTANGLE, at);
            break;
        case EMR_EXTTEXTOUTW:
            if (need(76)) TextRecord(at, size);
            break;
        default: break;  // comments and records we never write
    }
    // Looks at the reader's state as well as the record checks, so the switch need not test each
    // read.
    return !m_failed && m_in.Ok();
}

// Gives no result for a bad header, a malformed record or a missing end record, so a caller never
// gets part of a picture.
std::optional<std::vector<uint8_t>> Converter::Run() {
    using namespace metafile;
    // 88 bytes is the smallest header the format allows, and all the fields read here lie within
    // it.
    if (m_in.Size() < 88 || m_in.U32(0) != EMR_HEADER || m_in.U32(40) != ENHMETA_SIGNATURE) return std::nullopt;
    // Headers may be longer than the basic one; the records begin after the size given here, not
    // at byte 88.
    const uint32_t headerSize = m_in.U32(4);
    if (headerSize < 88 || headerSize % 4 != 0 || headerSize > m_in.Size()) return std::nullopt;
    const int64_t left = m_in.I32(8), top = m_in.I32(12), right = m_in.I32(16), bottom = m_in.I32(20);
    // The picture, its bounds inclusive, must fit into 16-bit coordinates.
    if (right < left || bottom < top || !Fits16(left) || !Fits16(top) || !Fits16(right + 1) || !Fits16(bottom + 1))
        return std::nullopt;
    const auto x0 = static_cast<int16_t>(left), y0 = static_cast<int16_t>(top);
    const auto width = static_cast<int16_t>(right + 1 - left), height = static_cast<int16_t>(bottom + 1 - top);
    if (!Fits16(int64_t{width}) || !Fits16(int64_t{height})) return std::nullopt;
    // Right and bottom stay inclusive here, unlike the window's size, because lines run through
    // pixel centres.
    m_picture = BoxD{double(left), double(top), double(right), double(bottom)};

    // With this mapping a player can scale the window set below to any size it likes.
    m_out.Record(META_SETMAPMODE, [](ByteWriter& w) { w.U16(MM_ANISOTROPIC); });
    m_out.Record(META_SETWINDOWORG, [&](ByteWriter& w) {
        w.I16(y0);
        w.I16(x0);
    });
    m_out.Record(META_SETWINDOWEXT, [&](ByteWriter& w) {
        w.I16(height);
        w.I16(width);
    });
    // An invisible rectangle over the whole picture, so that players which fit the picture to
    // what is drawn keep its size.
    // Its objects take handles no recording uses (ours count from 1, stock objects have the top bit).
    constexpr uint32_t kBackgroundPen = 0x7FFFFFFF, kBackgroundBrush = 0x7FFFFFFE;
    // Written straight to the output and not tracked, as the matching restore follows below. The
    // restore puts the first pen and brush back, so the two background objects are no longer
    // selected when they are deleted.
    m_out.Record(META_SAVEDC, [](ByteWriter&) {});
    CreatePen(kBackgroundPen, PS_NULL, 1, 0);
    Select(kBackgroundPen);
    CreateBrush(kBackgroundBrush, BS_NULL, 0);
    Select(kBackgroundBrush);
    m_out.Record(META_RECTANGLE, [&](ByteWriter& w) {
        w.I16(static_cast<int16_t>(bottom + 1));
        w.I16(static_cast<int16_t>(right + 1));
        w.I16(y0);
        w.I16(x0);
    });
    m_out.Record(META_RESTOREDC, [](ByteWriter& w) { w.I16(-1); });
    // Frees both slots, so the first object of the recording takes slot 0 again.
    Delete(kBackgroundPen);
    Delete(kBackgroundBrush);

    size_t at = headerSize;
    bool ended = false;
    while (at < m_in.Size()) {
        const uint32_t type = m_in.U32(at), size = m_in.U32(at + 4);
        // A size of at least 8 also makes sure that each round moves forward; a zero would loop
        // for ever.
        if (!m_in.Ok() || size < 8 || size % 4 != 0 || size > m_in.Size() - at) return std::nullopt;
        if (type == EMR_EOF) {
            ended = true;
            break;
        }
        if (!Convert(at, type, size)) return std::nullopt;
        // The whole file must stay below what the header's 32-bit word count can say.
        if (m_out.BodySize() > UINT32_MAX) return std::nullopt;
        at += size;
    }
    // Input that stops without an end record counts as cut off, even if all its records were good.
    // What follows the end record is ignored.
    if (!ended) return std::nullopt;
    return m_out.Finish(x0, y0, x0 + width, y0 + height);
}

}  // namespace

// Writes one byte for each character and, if asked, the number of UTF-16 units each byte stands
// for. These numbers add up to the length of the text, which lets the caller walk its advances
// alongside. Characters that the code page lacks become question marks.
std::string ToWindows1252(std::u16string_view text, std::vector<uint8_t>* units) {
    std::string out;
    out.reserve(text.size());
    if (units) units->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        uint8_t n = 1;
        char byte = '?';
        // In these two ranges the code page and Unicode have the same numbers.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            byte = static_cast<char>(c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            // A whole surrogate pair yields a single question mark that counts for two units; a
            // lone half goes to the table search, finds nothing and counts for one.
            n = 2;
            ++i;
        } else {
            // The position in the table gives the byte: U+20AC is entry 0 and becomes 0x80, U+0178
            // is entry 31 and becomes 0x9F.
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] != 0 && kCp1252High[k] == c) byte = static_cast<char>(0x80 + k);
        }
        out += byte;
        if (units) units->push_back(n);
    }
    return out;
}

// Takes a new converter for each call, so nothing carries over from one file to the next.
std::optional<std::vector<uint8_t>> ConvertEmfToWmf(std::span<const uint8_t> emf) { return Converter(emf).Run(); }

// False when the input cannot be read, cannot be converted or the result cannot be written. The
// inner block closes the input before the output is opened, and a failed conversion returns before
// the output path is touched.
bool ConvertEmfFileToWmf(const std::string& emfPath, const std::string& wmfPath) {
    std::vector<uint8_t> emf;
    {
        std::ifstream in(emfPath, std::ios::binary);
        if (!in) return false;
        emf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return false;
    }
    const std::optional<std::vector<uint8_t>> wmf = ConvertEmfToWmf(emf);
    if (!wmf) return false;
    return WriteWholeFile(wmfPath, *wmf);
}

}  // namespace platform
