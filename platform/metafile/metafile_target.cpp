/*
 * Records device-context and graphics drawing as a metafile, either plain EMF or a dual file that
 * also holds EMF+ records inside comments. Device-context calls first go through
 * BeforeDeviceRecord and then append GDI records. Graphics primitives are written twice in the
 * dual form: as EMF+ through WriteEmfPlus, then as a GDI rendering in device coordinates for
 * players that know only EMF; the plain form has just the latter. Which records an EMF+ player
 * obeys depends on their order, tracked in m_deviceRecordsReachEmfPlus. GDI renderings borrow a
 * free handle and work between SaveDC and RestoreDC, so the caller's device context is left as it
 * was.
 */
#include "platform/metafile/metafile_target.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "platform/checked_int.h"
#include "platform/files/whole_file.h"
#include "platform/string_layout.h"

namespace platform {

namespace {

using metafile::EmfPlusWriter;

// Every kind of object has its own slot because m_emfPlusTable is looked up by id alone, without
// the type.
enum EmfPlusSlot : uint8_t { kPenSlot = 0, kFontSlot = 1, kFormatSlot = 2 };

constexpr double kMaxGdiPenWidth = 65536;

Vec2 Apply(const Matrix& m, double x, double y) {
    return Vec2{m.m11 * x + m.m21 * y + m.dx, m.m12 * x + m.m22 * y + m.dy};
}

// std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int RoundToInt(double v) { return SaturateToInt(std::round(v)); }

Point ToPoint(Vec2 v) { return Point{RoundToInt(v.x), RoundToInt(v.y)}; }

// Reverses the order of red and blue and drops alpha: 0x80FF8000 becomes 0x000080FF. GDI
// renderings are therefore opaque even where the EMF+ colour is translucent.
COLORREF ToColorRef(ARGB color) { return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF); }

// Dash lengths of a graphics pen in pen widths; empty draws solid.
std::vector<double> DashUnits(const PenF& pen) {
    switch (pen.dashStyle) {
        case DashStyle::Dash: return {3, 1};
        case DashStyle::Dot: return {1, 1};
        case DashStyle::DashDot: return {3, 1, 1, 1};
        case DashStyle::DashDotDot: return {3, 1, 1, 1, 1, 1};
        // An empty custom pattern comes out empty too and so draws solid.
        case DashStyle::Custom: return std::vector<double>(pen.dashPattern.begin(), pen.dashPattern.end());
        case DashStyle::Solid: break;
    }
    return {};
}

// Caps with no GDI counterpart fall back to flat.
uint32_t EndCapStyle(LineCap cap) {
    switch (cap) {
        case LineCap::Round: return PS_ENDCAP_ROUND;
        case LineCap::Square: return PS_ENDCAP_SQUARE;
        default: return PS_ENDCAP_FLAT;
    }
}

// Escapement in tenths of a degree, counter-clockwise, of a world transform's x axis.
int32_t EscapementOf(const Matrix& m) {
    // (m11, m12) is where the x axis ends up. Device y grows downwards, so the angle is negated to
    // count counter-clockwise. An x axis pointing straight down (0, 1) gives -90 degrees, or -900
    // tenths, and finally 2700.
    const double degrees = -std::atan2(m.m12, m.m11) * 180 / std::numbers::pi;
    int32_t tenths = RoundToInt(degrees * 10);
    tenths %= 3600;
    // The remainder keeps the sign of its operand, so negative angles are moved up into 0 to 3599.
    if (tenths < 0) tenths += 3600;
    return tenths;
}

}  // namespace

// Returns null for an empty picture or any type but 3 (plain) and 5 (dual).
std::unique_ptr<MetafileTarget> MetafileTarget::Create(int width, int height, int emfType) {
    if (width < 1 || height < 1 || (emfType != 3 && emfType != 5)) return nullptr;
    return std::unique_ptr<MetafileTarget>(new MetafileTarget(width, height, emfType == 5));
}

MetafileTarget::MetafileTarget(int width, int height, bool dual)
    : m_width(width), m_height(height), m_dual(dual), m_emf(Rect{0, 0, width, height}) {
    if (m_dual) {
        // The EMF+ header has to come before every other EMF+ record, so it goes out first, in a
        // comment of its own. The clip is then set twice, here for EMF+ drawing and below for GDI
        // drawing.
        EmfPlusWriter header;
        header.Header(true, metafile::kReferenceDpi);
        m_emf.EmfPlusComment(header.Bytes());
        EmfPlusWriter clip;
        clip.SetClipRect(RectF{0, 0, static_cast<float>(width), static_cast<float>(height)});
        WriteEmfPlus(clip);
    }
    // Nothing may show outside the picture: players that fit their view to what is drawn would
    // otherwise shrink the picture to take in what the chart drew beyond its edges.
    BeforeDeviceRecord();
    m_emf.IntersectClipRect(Rect{0, 0, width, height});
}

std::vector<uint8_t> MetafileTarget::Bytes() const {
    if (!m_dual) return m_emf.Finish();
    // The end record goes into a copy, so m_emf stays open: more can be drawn afterwards and Bytes
    // called again without an end record in the middle of the file.
    metafile::EmfRecorder finished = m_emf;
    EmfPlusWriter end;
    end.EndOfFile();
    finished.EmfPlusComment(end.Bytes());
    return finished.Finish();
}

bool MetafileTarget::WriteToFile(const std::string& path) const {
    const std::vector<uint8_t> bytes = Bytes();
    // Finish returns nothing when the file would be too large; no file is written then.
    if (bytes.empty()) return false;
    return WriteWholeFile(path, bytes);
}

Size MetafileTarget::TextExtent(std::u16string_view text, const LogFont& font) { return m_fonts.Extent(text, font); }

int MetafileTarget::FontAscent(const LogFont& font) { return m_fonts.Resolve(font).ascent; }

// ---- Record order of the dual form ---------------------------------------------------------------

void MetafileTarget::BeforeDeviceRecord() {
    // An EMF+ player obeys GDI records only between a GetDC record and the next EMF+ record. One
    // GetDC serves a whole run of device records, so it is written again only after WriteEmfPlus
    // has cleared the flag.
    if (!m_dual || m_deviceRecordsReachEmfPlus) return;
    EmfPlusWriter getDC;
    getDC.GetDC();
    m_emf.EmfPlusComment(getDC.Bytes());
    m_deviceRecordsReachEmfPlus = true;
}

void MetafileTarget::WriteEmfPlus(const EmfPlusWriter& records) {
    // Without a comment written, a GetDC in force stays in force, so the flag must not be cleared.
    if (records.Empty()) return;
    m_emf.EmfPlusComment(records.Bytes());
    // From here an EMF+ player skips GDI records until the next GetDC. The graphics primitives
    // rely on this: their GDI rendering follows directly, without BeforeDeviceRecord, and so is
    // not drawn on top of the EMF+ version.
    m_deviceRecordsReachEmfPlus = false;
}

// Adds the object to records only if the slot holds something else, so repeated drawing with the
// same pen or font stores it once. The caller must pass records on to WriteEmfPlus; otherwise
// m_emfPlusTable would claim an object that the file does not have.
void MetafileTarget::EmfPlusObject(EmfPlusWriter& records, uint16_t type, uint8_t id, std::vector<uint8_t> object) {
    std::vector<uint8_t>& held = m_emfPlusTable[id];
    if (held == object) return;
    records.Object(type, id, object);
    held = std::move(object);
}

// The lowest index not in use by the device context, from 1 because 0 is reserved. With 1 and 3
// live it returns 2; with 1 and 2 live, 3; with nothing created yet, 1. The index is not marked as
// live, so a borrower must delete its object before anything else is created.
uint32_t MetafileTarget::ScratchHandle() const {
    for (size_t i = 1; i < m_liveHandles.size(); ++i)
        if (!m_liveHandles[i]) return static_cast<uint32_t>(i);
    return static_cast<uint32_t>(std::max<size_t>(m_liveHandles.size(), 1));
}

void MetafileTarget::OnGetDC() { BeforeDeviceRecord(); }

// ---- Device-context objects and state -------------------------------------------------------------

void MetafileTarget::CreatePen(uint32_t index, const PenDesc& pen) {
    BeforeDeviceRecord();
    // Brushes and fonts share this table with pens, as they share the file's handle table. Marking
    // the index keeps ScratchHandle from handing it out while the object lives.
    if (index >= m_liveHandles.size()) m_liveHandles.resize(index + 1);
    m_liveHandles[index] = true;
    m_emf.CreatePen(index, pen);
}

void MetafileTarget::CreateBrush(uint32_t index, const BrushDesc& brush) {
    BeforeDeviceRecord();
    if (index >= m_liveHandles.size()) m_liveHandles.resize(index + 1);
    m_liveHandles[index] = true;
    m_emf.CreateBrushIndirect(index, brush);
}

void MetafileTarget::CreateFont(uint32_t index, const LogFont& font) {
    BeforeDeviceRecord();
    if (index >= m_liveHandles.size()) m_liveHandles.resize(index + 1);
    m_liveHandles[index] = true;
    m_emf.ExtCreateFontIndirectW(index, font);
}

void MetafileTarget::SelectObject(uint32_t index) {
    BeforeDeviceRecord();
    m_emf.SelectObject(index);
}

void MetafileTarget::DeleteObject(uint32_t index) {
    BeforeDeviceRecord();
    // The index is free for ScratchHandle again. One past the table was not created here and is
    // merely recorded.
    if (index < m_liveHandles.size()) m_liveHandles[index] = false;
    m_emf.DeleteObject(index);
}

void MetafileTarget::SetTextAlign(uint32_t align) {
    BeforeDeviceRecord();
    m_emf.SetTextAlign(align);
}

void MetafileTarget::SetBkMode(int mode) {
    BeforeDeviceRecord();
    m_emf.SetBkMode(static_cast<uint32_t>(mode));
}

void MetafileTarget::SetBkColor(COLORREF color) {
    BeforeDeviceRecord();
    m_emf.SetBkColor(color);
}

void MetafileTarget::SetTextColor(COLORREF color) {
    BeforeDeviceRecord();
    m_emf.SetTextColor(color);
}

void MetafileTarget::SetPolyFillMode(int mode) {
    BeforeDeviceRecord();
    m_emf.SetPolyFillMode(static_cast<uint32_t>(mode));
}

void MetafileTarget::SaveDC() {
    BeforeDeviceRecord();
    m_emf.SaveDC();
}

void MetafileTarget::RestoreDC(int relative) {
    BeforeDeviceRecord();
    m_emf.RestoreDC(relative);
}

void MetafileTarget::MoveTo(Point p) {
    BeforeDeviceRecord();
    m_emf.MoveToEx(p);
    // Lets a LineTo that starts here do without a MoveToEx of its own.
    m_position = p;
}

// ---- Device-context primitives --------------------------------------------------------------------

void MetafileTarget::LineTo(Point from, Point to, const DcState&) {
    BeforeDeviceRecord();
    // The current position can move in ways the records do not show (text that updates it, a
    // restored state); a line always starts where the device context says.
    if (!(from == m_position)) m_emf.MoveToEx(from);
    m_emf.LineTo(to);
    // Joined segments need one MoveToEx in all: after A to B, a line from B to C starts at the
    // remembered point.
    m_position = to;
}

// The DcState is not read: the record is drawn with whatever earlier records selected and set. The
// same holds for the three shapes below.
void MetafileTarget::Polyline(std::span<const Point> points, const DcState&) {
    BeforeDeviceRecord();
    m_emf.Polyline(points);
}

void MetafileTarget::Polygon(std::span<const Point> points, const DcState&) {
    BeforeDeviceRecord();
    m_emf.Polygon(points);
}

void MetafileTarget::Ellipse(const Rect& box, const DcState&) {
    BeforeDeviceRecord();
    m_emf.Ellipse(box);
}

void MetafileTarget::Rectangle(const Rect& box, const DcState&) {
    BeforeDeviceRecord();
    m_emf.Rectangle(box);
}

// A solid fill of a polygon with the null pen, in a saved state so that the device context's
// selection and modes stay as they were.
void MetafileTarget::GdiFill(std::span<const Point> corners, COLORREF color) {
    // Does not call BeforeDeviceRecord; the caller decides who sees the fill. FillRect calls it
    // first so that EMF+ players draw the polygon, while FillRectangle leaves it out because its
    // EMF+ record has done the work.
    const uint32_t brush = ScratchHandle();
    m_emf.CreateBrushIndirect(brush, BrushDesc{BS_SOLID, color});
    m_emf.SaveDC();
    m_emf.SelectObject(brush);
    m_emf.SelectObject(kStockObjectFlag | NULL_PEN);
    m_emf.SetPolyFillMode(WINDING);
    m_emf.Polygon(corners);
    // Restoring deselects the brush, which must happen before it is deleted.
    m_emf.RestoreDC(-1);
    m_emf.DeleteObject(brush);
}

void MetafileTarget::FillRect(const Rect& box, COLORREF color) {
    BeforeDeviceRecord();
    // The corners keep the box's right and bottom as given; the reduction by one that the recorder
    // makes for Rectangle does not apply to polygons.
    const Point corners[] = {
        {box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
    GdiFill(corners, color);
}

// Gives one advance per UTF-16 unit. A surrogate pair is measured as one character, with its width
// on the first unit and 0 on the second: a letter 8 wide and a pair 16 wide give 8, 16, 0.
std::vector<int32_t> MetafileTarget::Advances(std::u16string_view text, const LogFont& font) {
    std::vector<int32_t> dx(text.size(), 0);
    // Spares measuring a repeated character again. The keys are views into text, which outlives
    // the map.
    std::unordered_map<std::u16string_view, int> widths;
    int64_t sum = 0;
    size_t last = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            length = 2;
        const std::u16string_view unit = text.substr(i, length);
        auto found = widths.find(unit);
        if (found == widths.end()) found = widths.emplace(unit, m_fonts.Extent(unit, font).cx).first;
        dx[i] = found->second;
        sum += found->second;
        // Points at the first unit of the last character, so the correction below does not land on
        // the zero of a closing low surrogate.
        last = i;
        i += length;
    }
    // Advances are whole pixels and the run has no kerning, so they add up to the run's width;
    // the last one takes any difference all the same.
    if (!text.empty()) dx[last] = ClampToInt(dx[last] + (m_fonts.Extent(text, font).cx - sum));
    return dx;
}

// Places the text's box relative to the reference point as the alignment asks, turns its four
// corners about that point and returns the upright box around them, with inclusive right and
// bottom.
Rect MetafileTarget::TextBounds(Point origin, int width, int height, uint32_t align, int ascent,
                                double angleDegrees) const {
    double dx = 0, dy = 0;
    // TA_CENTER has both horizontal bits set and so serves as the mask too; TA_BASELINE does the
    // same for the vertical ones.
    switch (align & TA_CENTER) {
        case TA_RIGHT: dx = -width; break;
        case TA_CENTER: dx = -std::floor(width / 2.0); break;
        default: break;
    }
    switch (align & TA_BASELINE) {
        case TA_BOTTOM: dy = -height; break;
        case TA_BASELINE: dy = -ascent; break;
        default: break;
    }
    // Negated because y grows downwards: at 90 degrees the sine is -1, so the end of the baseline
    // lies width pixels above the origin and the text runs upwards.
    const double a = -angleDegrees * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const auto& [x, y] : {std::pair{dx, dy}, {dx + width, dy}, {dx + width, dy + height}, {dx, dy + height}}) {
        const double px = origin.x + x * c - y * s;
        const double py = origin.y + x * s + y * c;
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
    // Rounded outwards, then reduced by one to be inclusive. Unturned text of 50 by 12 at (10, 20)
    // gives 10, 20, 59, 31.
    return Rect{SaturateToInt(std::floor(left)), SaturateToInt(std::floor(top)), SaturateToInt(std::ceil(right)) - 1,
                SaturateToInt(std::ceil(bottom)) - 1};
}

// The origin is recorded unshifted, since the player applies the text alignment itself; here the
// alignment serves only the bounds. state.font must not be null.
void MetafileTarget::TextOut(Point origin, std::u16string_view text, const DcState& state) {
    BeforeDeviceRecord();
    const LogFont& font = *state.font;
    const std::vector<int32_t> dx = Advances(text, font);
    const Size extent = m_fonts.Extent(text, font);
    const Rect bounds =
        TextBounds(origin, extent.cx, extent.cy, state.textAlign, FontAscent(font), font.lfEscapement / 10.0);
    m_emf.ExtTextOutW(origin, text, dx, bounds);
}

// ---- Graphics state --------------------------------------------------------------------------------

void MetafileTarget::SetWorldTransform(const Matrix& m) {
    if (!m_dual) return;  // the GDI renderings carry device coordinates
    EmfPlusWriter records;
    if (m.IsIdentity())
        records.ResetWorldTransform();
    else
        records.SetWorldTransform(m);
    WriteEmfPlus(records);
}

void MetafileTarget::SetSmoothingMode(int mode) {
    if (!m_dual) return;
    EmfPlusWriter records;
    records.SetAntiAliasMode(mode);
    WriteEmfPlus(records);
}

void MetafileTarget::SetCompositingQuality(int quality) {
    if (!m_dual) return;
    EmfPlusWriter records;
    records.SetCompositingQuality(quality);
    WriteEmfPlus(records);
}

// ---- Graphics primitives ----------------------------------------------------------------------------

// The GDI rendering of a graphics line in device points: a geometric pen of the pen's device
// width whose dashes are the pen's, in a saved state.
void MetafileTarget::GdiStroke(std::span<const Vec2> device, const PenF& pen, const GraphicsState& state) {
    // The square root of the determinant is the mean scale of the transform: factors of 2 and 8
    // give 4, so a pen of 1.5 becomes 6. A pure rotation leaves the width alone.
    double width = static_cast<double>(pen.width) * std::sqrt(std::fabs(state.world.Determinant()));
    // Written as a negation so that a NaN width ends up as 1 too, like a pen thinner than a pixel.
    if (!(width >= 1)) width = 1;
    width = std::min(std::round(width), kMaxGdiPenWidth);
    PenDesc gdiPen;
    gdiPen.extended = true;
    gdiPen.width = static_cast<uint32_t>(width);
    gdiPen.color = ToColorRef(pen.color);
    const std::vector<double> units = DashUnits(pen);
    // The graphics pen's caps end the whole line; its dashes are flat.
    gdiPen.style = PS_GEOMETRIC | PS_JOIN_MITER | (units.empty() ? EndCapStyle(pen.startCap) : PS_ENDCAP_FLAT);
    if (!units.empty()) {
        gdiPen.style |= PS_USERSTYLE;
        for (double u : units) {
            // Dash units are multiples of the pen width: 3 and 1 at width 2 give 6 and 2. Short
            // dashes are kept at one unit at least, so that none rounds to nothing.
            const double length = std::clamp(std::round(u * width), 1.0, 1.0e6);
            gdiPen.dashes.push_back(static_cast<uint32_t>(length));
            // GDI accepts no more than 16 entries in a user style.
            if (gdiPen.dashes.size() == 16) break;
        }
    }
    std::vector<Point> points;
    points.reserve(device.size());
    for (const Vec2& v : device) points.push_back(ToPoint(v));
    const uint32_t handle = ScratchHandle();
    m_emf.CreatePen(handle, gdiPen);
    m_emf.SaveDC();
    m_emf.SelectObject(handle);
    m_emf.SetBkMode(TRANSPARENT);
    m_emf.Polyline(points);
    m_emf.RestoreDC(-1);
    m_emf.DeleteObject(handle);
}

void MetafileTarget::DrawLines(std::span<const PointF> points, const PenF& pen, const GraphicsState& state) {
    // The EMF+ record keeps the points in world units, because SetWorldTransform has recorded the
    // transform. The GDI points below must be transformed here, as their records carry none.
    if (m_dual) {
        EmfPlusWriter records;
        EmfPlusObject(records, metafile::ObjectTypePen, kPenSlot, EmfPlusWriter::PenObject(pen));
        records.DrawLines(kPenSlot, points);
        WriteEmfPlus(records);
    }
    std::vector<Vec2> device;
    for (const PointF& p : points) device.push_back(Apply(state.world, p.X, p.Y));
    GdiStroke(device, pen, state);
}

void MetafileTarget::DrawCurve(std::span<const PointF> points, float tension, const PenF& pen,
                               const GraphicsState& state) {
    if (m_dual) {
        EmfPlusWriter records;
        EmfPlusObject(records, metafile::ObjectTypePen, kPenSlot, EmfPlusWriter::PenObject(pen));
        // EMF+ stores the curve itself, by its points and tension; only the GDI rendering is
        // broken into straight pieces.
        records.DrawCurve(kPenSlot, points, tension);
        WriteEmfPlus(records);
    }
    std::vector<Vec2> device;
    for (const PointF& p : points) device.push_back(Apply(state.world, p.X, p.Y));
    // The curve flattened as the raster target flattens it, built in device space where the affine
    // world transform leaves it the same; a polyline is what every player draws.
    GdiStroke(FlattenBezier(CardinalBezier(device, tension)), pen, state);
}

void MetafileTarget::FillRectangle(const RectF& rect, ARGB color, const GraphicsState& state) {
    if (m_dual) {
        EmfPlusWriter records;
        records.FillRects(color, rect);
        WriteEmfPlus(records);
    }
    // The far corner is added up in double, so a small width is not lost to float rounding at a
    // large coordinate.
    const double x0 = rect.X, y0 = rect.Y, x1 = static_cast<double>(rect.X) + rect.Width,
                 y1 = static_cast<double>(rect.Y) + rect.Height;
    // Four corners rather than a box, because a transform that turns or shears makes a
    // parallelogram. They go round in order, so the outline does not cross itself.
    const Point corners[] = {ToPoint(Apply(state.world, x0, y0)), ToPoint(Apply(state.world, x1, y0)),
                             ToPoint(Apply(state.world, x1, y1)), ToPoint(Apply(state.world, x0, y1))};
    GdiFill(corners, ToColorRef(color));
}

void MetafileTarget::DrawString(std::u16string_view text, const LogFont& font, const RectF& layout,
                                const StringFormat& format, ARGB color, const GraphicsState& state) {
    const RealizedFont& realized = m_fonts.Resolve(font);
    if (m_dual) {
        metafile::EmfPlusFontDesc desc;
        desc.emSize = static_cast<float>(realized.ppem);
        // Weight 600 counts as bold, 500 does not; the flags have no steps between.
        if (font.lfWeight > 550) desc.styleFlags |= 1;
        if (font.lfItalic) desc.styleFlags |= 2;
        if (font.lfUnderline) desc.styleFlags |= 4;
        if (font.lfStrikeOut) desc.styleFlags |= 8;
        // The face we measured with, so that a player lays the text out as we did.
        desc.familyName = metafile::Utf8ToUtf16(FaceToResolve(font));
        EmfPlusWriter records;
        // Font and format go into the same batch ahead of the DrawString record, which names them
        // by slot only.
        EmfPlusObject(records, metafile::ObjectTypeFont, kFontSlot, EmfPlusWriter::FontObject(desc));
        EmfPlusObject(records, metafile::ObjectTypeStringFormat, kFormatSlot,
                      EmfPlusWriter::StringFormatObject(format));
        records.DrawString(kFontSlot, color, kFormatSlot, layout, text);
        WriteEmfPlus(records);
    }

    // GDI rendering: one text output per line, with a font turned and scaled as the world is.
    const StringLayout placed = LayoutString(text, layout, format, realized.CellHeight(),
                                             [&](std::u16string_view line) { return m_fonts.Extent(line, font).cx; });
    const Matrix& m = state.world;
    const double scale = std::sqrt(std::fabs(m.Determinant()));
    LogFont gdiFont = font;
    // Replaces whatever angle the font had: the lines take their direction from the world
    // transform alone.
    gdiFont.lfEscapement = gdiFont.lfOrientation = EscapementOf(m);
    if (scale != 1) {
        // The sign of the height survives, so -12 at a scale of 1.5 becomes -18. A width of 0,
        // which asks for the font's natural width, stays 0.
        gdiFont.lfHeight = RoundToInt(font.lfHeight * scale);
        gdiFont.lfWidth = RoundToInt(font.lfWidth * scale);
    }
    // The clip of a text record is an upright rectangle, so text under a turned or sheared
    // transform goes out without one, as does text whose layout box has no area.
    const bool axisAligned = m.m12 == 0 && m.m21 == 0;
    uint32_t options = 0;
    Rect clip{};
    if (layout.Width > 0 && layout.Height > 0 && axisAligned) {
        const Vec2 a = Apply(m, layout.X, layout.Y);
        const Vec2 b =
            Apply(m, static_cast<double>(layout.X) + layout.Width, static_cast<double>(layout.Y) + layout.Height);
        // A mirroring transform swaps the corners: x from 10 to 60 under a factor of -1 becomes
        // -10 and -60, which min and max put back in order.
        clip = Rect{RoundToInt(std::min(a.x, b.x)), RoundToInt(std::min(a.y, b.y)), RoundToInt(std::max(a.x, b.x)),
                    RoundToInt(std::max(a.y, b.y))};
        options = metafile::ETO_CLIPPED;
    }
    const uint32_t handle = ScratchHandle();
    m_emf.ExtCreateFontIndirectW(handle, gdiFont);
    m_emf.SaveDC();
    m_emf.SelectObject(handle);
    // line.x and line.y are used as the top left corner, so the alignment the device context may
    // have set is overridden until RestoreDC.
    m_emf.SetTextAlign(TA_LEFT | TA_TOP);
    m_emf.SetBkMode(TRANSPARENT);
    m_emf.SetTextColor(ToColorRef(color));
    const int ascent = FontAscent(gdiFont);
    for (const StringLine& line : placed.lines) {
        // An empty line takes up its place in the layout but needs no record.
        if (line.text.empty()) continue;
        // Lines were broken and placed in world units with the unscaled font, so the breaks do not
        // change with the scale; just the starting point is transformed here.
        const Point origin = ToPoint(Apply(m, line.x, line.y));
        // Measured with the scaled font instead of scaling the old advances, so the spacing fits
        // the glyphs the player will draw.
        const std::vector<int32_t> dx = Advances(line.text, gdiFont);
        const Size extent = m_fonts.Extent(line.text, gdiFont);
        m_emf.ExtTextOutW(
            origin, line.text, dx,
            TextBounds(origin, extent.cx, extent.cy, TA_LEFT | TA_TOP, ascent, gdiFont.lfEscapement / 10.0), options,
            clip);
    }
    // One saved state covers all the lines. As in GdiFill, the object is deselected by the restore
    // before it is deleted.
    m_emf.RestoreDC(-1);
    m_emf.DeleteObject(handle);
}

}  // namespace platform
