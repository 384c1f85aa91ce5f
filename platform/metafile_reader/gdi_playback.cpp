/*
 * Plays decoded EMF records on a leased device context. Play dispatches on the record type:
 * records for the coordinate space only change m_space, and drawing records run their points
 * through Total() and hand the context finished device pixels. Created objects are kept in
 * m_objects under the index the metafile gave them, which later select and delete records use. Pen
 * widths are scaled when the pen is created, fonts only when text is drawn. Saving and restoring
 * must move the context's state and m_space together.
 */
#include "platform/metafile_reader/gdi_playback.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <cmath>
#include <numbers>

#include "platform/font_engine.h"
#include "platform/metafile_reader/record_types.h"

namespace platform::metafile_reader {

namespace {

constexpr uint32_t MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;

Matrix FromXForm(const XForm& x) { return Matrix{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }

bool AxisAligned(const Matrix& m) { return m.m12 == 0 && m.m21 == 0; }

uint32_t ScaledWidth(double width, double scale) {
    const double w = std::floor(width * scale + 0.5);
    if (!(w >= 1)) return 1;
    return w >= 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(w);
}

}  // namespace

// Joins three steps: the world transform, the window-to-viewport mapping and the fit to the
// target. Outside modes 7 and 8, or with a zero window extent, the page scale stays 1 and only the
// origins count.
Matrix GdiPlayback::Total() const {
    const Space& s = m_space;
    double sx = 1, sy = 1;
    if ((s.mapMode == MM_ANISOTROPIC || s.mapMode == MM_ISOTROPIC) && s.windowExt.cx != 0 && s.windowExt.cy != 0) {
        sx = double(s.viewportExt.cx) / s.windowExt.cx;
        sy = double(s.viewportExt.cy) / s.windowExt.cy;
        if (s.mapMode == MM_ISOTROPIC) {
            // Both axes take the smaller scale but keep their own sign, so a flipped axis stays
            // flipped. A window of 100 by 100 with a viewport of 200 by -50 gives 2 and -0.5,
            // which become 0.5 and -0.5.
            const double uniform = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(uniform, sx);
            sy = std::copysign(uniform, sy);
        }
    }
    // The offsets make the window origin land on the viewport origin: with windowOrg.x 10,
    // viewportOrg.x 5 and sx 2, the point 10 maps to 20 + 5 - 20 = 5.
    const Matrix page{sx, 0, 0, sy, s.viewportOrg.x - s.windowOrg.x * sx, s.viewportOrg.y - s.windowOrg.y * sy};
    return s.world.Then(page).Then(m_fit);
}

Point GdiPlayback::Map(const Matrix& m, double x, double y) const {
    return Point{ToPixel(m.m11 * x + m.m21 * y + m.dx), ToPixel(m.m12 * x + m.m22 * y + m.dy)};
}

std::vector<Point> GdiPlayback::MapAll(const std::vector<PointL>& points) const {
    const Matrix m = Total();
    std::vector<Point> out;
    out.reserve(points.size());
    for (const PointL& p : points) out.push_back(Map(m, p.x, p.y));
    return out;
}

void GdiPlayback::SetWorld(const Matrix& world) {
    // A matrix that Usable refuses is ignored, and the previous world transform stays in force.
    if (Usable(world)) m_space.world = world;
}

// An object that was created is owned by its slot; a stock object is passed as a bare reference
// beside an empty GdiObject. With neither, the index ends up free, and selecting it later changes
// nothing.
void GdiPlayback::Keep(uint32_t index, GdiObject object, ObjectRef stock) {
    m_objects.erase(index);  // a reused index replaces its object
    // The reference must be taken here, before the object is moved into the slot.
    const ObjectRef ref = object ? object.Ref() : stock;
    if (ref) m_objects.emplace(index, Slot{std::move(object), ref});
}

void GdiPlayback::CreatePen(const EmrCreatePen& pen) {
    const uint32_t style = pen.lopnStyle & 0xF;
    if (style > 6) return Keep(pen.ihPen, GdiObject{});
    int width = pen.lopnWidth;
    // Widths 0 and 1 pass unscaled. Others use the transform in force at creation, so later
    // changes of the space do not alter the pen: 10 at scale 0.25 becomes 3.
    if (width > 1) width = static_cast<int>(std::min<uint32_t>(ScaledWidth(width, ScaleOf(Total())), INT32_MAX));
    Keep(pen.ihPen, m_lease.Dc().CreatePen(static_cast<int>(style), width, pen.lopnColor));
}

void GdiPlayback::CreatePen(const EmrExtCreatePen& pen) {
    const bool geometric = (pen.elpPenStyle & 0x000F0000) == 0x00010000;
    const double scale = ScaleOf(Total());
    // Only geometric pens have a width in logical units; the other kind is drawn one pixel wide
    // whatever the scale.
    const uint32_t width = geometric ? ScaledWidth(pen.elpWidth, scale) : 1;
    // A hatched or pattern brush draws in its colour: the drawing layer has solid pens only.
    LogBrush brush{pen.elpBrushStyle == 1 ? 1u : 0u, pen.elpColor};
    // A copy, as the record is const. Dashes of a geometric pen are scaled like its width so that
    // the pattern keeps its proportions; those of other pens stay as stored.
    std::vector<uint32_t> dashes = pen.elpStyleEntry;
    if (geometric)
        for (uint32_t& d : dashes) d = std::max<uint32_t>(1, ScaledWidth(d, scale));
    Keep(pen.ihPen, m_lease.Dc().ExtCreatePen(pen.elpPenStyle, width, brush, dashes));
}

void GdiPlayback::Figure(uint32_t type, const RectL& inclusive) {
    DeviceContext& dc = m_lease.Dc();
    const Matrix m = Total();
    // The record's box is inclusive; the drawing call leaves out its right and bottom edge.
    const struct {
        // Doubles, so that adding 1 to the largest 32-bit edge cannot overflow. A box from 0 to 9
        // gets the edges 0 and 10.
        double left, top, right, bottom;
    } box{double(inclusive.left), double(inclusive.top), double(inclusive.right) + 1, double(inclusive.bottom) + 1};
    if (AxisAligned(m)) {
        const Point a = Map(m, box.left, box.top), b = Map(m, box.right, box.bottom);
        if (type == EMR_RECTANGLE) dc.Rectangle(a.x, a.y, b.x, b.y);
        else dc.Ellipse(a.x, a.y, b.x, b.y);
        return;
    }
    // Turned or sheared: the figure's outline as a polygon.
    std::vector<Point> outline;
    if (type == EMR_RECTANGLE) {
        outline = {Map(m, box.left, box.top), Map(m, box.right, box.top), Map(m, box.right, box.bottom),
                   Map(m, box.left, box.bottom)};
    } else {
        const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        const double rx = (box.right - box.left) / 2, ry = (box.bottom - box.top) / 2;
        constexpr int kSteps = 64;
        // Stops one step short of the full turn, since point 64 would repeat point 0 and Polygon
        // closes the outline itself.
        for (int i = 0; i < kSteps; ++i) {
            const double a = 2 * std::numbers::pi * i / kSteps;
            outline.push_back(Map(m, cx + rx * std::cos(a), cy + ry * std::sin(a)));
        }
    }
    dc.Polygon(outline);
}

// The box, right and bottom exclusive, mapped to the device; a turned space clips to the box that
// holds the turned one.
void GdiPlayback::IntersectClip(const RectL& box) {
    // All four corners are mapped because after a turn any of them can be the outermost. With x' =
    // -y and y' = x, the box (0, 0, 10, 20) becomes (-20, 0, 0, 10). Taking the minimum and
    // maximum also puts the edges of a mirrored box in order.
    const Matrix m = Total();
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const auto& [x, y] : {std::pair{double(box.left), double(box.top)}, {double(box.right), double(box.top)},
                               {double(box.left), double(box.bottom)}, {double(box.right), double(box.bottom)}}) {
        const Point p = Map(m, x, y);
        left = std::min(left, p.x), top = std::min(top, p.y), right = std::max(right, p.x), bottom = std::max(bottom, p.y);
    }
    m_lease.Dc().IntersectClipRect(left, top, right, bottom);
}

void GdiPlayback::Text(const EmrExtTextOutW& t) {
    DeviceContext& dc = m_lease.Dc();
    const Matrix m = Total();
    // Filled before the test for empty text, so a record without characters can still paint its
    // background rectangle.
    if ((t.Options & ETO_OPAQUE) && AxisAligned(m)) {
        const Point a = Map(m, t.Rectangle.left, t.Rectangle.top), b = Map(m, t.Rectangle.right, t.Rectangle.bottom);
        GdiObject background = dc.CreateSolidBrush(dc.GetBkColor());
        dc.FillRect(Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}, background);
    }
    if (t.text.empty()) return;
    const Point origin = Map(m, t.Reference.x, t.Reference.y);
    const double scale = ScaleOf(m);
    // The offsets dx and dy are not tested, because the mapped origin already includes them.
    const bool plain = m.m11 == 1 && m.m22 == 1 && m.m12 == 0 && m.m21 == 0;
    if (plain) {
        dc.TextOutW(origin.x, origin.y, t.text);
        return;
    }
    // A scaled or turned space: the selected font, scaled and turned with it, for this text only.
    LogFont font = dc.GetCurrentFont();
    // Zero stays zero, since it asks GDI for a default size. Any other value keeps its sign and at
    // least one unit: -1 at scale 0.2 rounds to 0 and is returned as -1, so that a small font does
    // not turn into a default one.
    auto scaled = [&](int32_t v) {
        if (v == 0) return 0;
        const int s = ToPixel(v * scale);
        return s == 0 ? (v < 0 ? -1 : 1) : s;
    };
    font.lfHeight = scaled(font.lfHeight);
    font.lfWidth = scaled(font.lfWidth);
    // Font angles are tenths of a degree, counterclockwise, while device y grows downwards, hence
    // the minus sign. With m11 = 0 and m12 = -1 the turn is 900.
    const double turn = std::atan2(-m.m12, m.m11) * 1800 / std::numbers::pi;
    // The remainder brings the sum into the range from -1800 to 1800: 3000 + 900 becomes 300.
    font.lfEscapement = ToPixel(std::remainder(font.lfEscapement + turn, 3600.0));
    font.lfOrientation = font.lfEscapement;
    GdiObject turned = dc.CreateFontIndirect(font);
    // Declared after the font on purpose: locals are destroyed in reverse order, so the guard goes
    // first and the font is not destroyed while its guard still exists.
    SelectGuard selected(dc, turned);
    dc.TextOutW(origin.x, origin.y, t.text);
}

void GdiPlayback::Play(uint32_t type, const EmfRecord& record) {
    DeviceContext& dc = m_lease.Dc();
    // A lambda, so that the record is read as EmrValue only in the cases that call it. std::get
    // throws when the record holds another alternative, so type and record must belong together.
    const auto value = [&] { return std::get<EmrValue>(record).value; };
    switch (type) {
        case EMR_CREATEPEN: return CreatePen(std::get<EmrCreatePen>(record));
        case EMR_EXTCREATEPEN: return CreatePen(std::get<EmrExtCreatePen>(record));
        case EMR_CREATEBRUSHINDIRECT: {
            const auto& b = std::get<EmrCreateBrushIndirect>(record);
            // Hatched brushes fill in their colour; only a null brush fills nothing.
            if (b.lbStyle == BS_NULL) return Keep(b.ihBrush, GdiObject{}, DeviceContext::GetStockObject(NULL_BRUSH));
            return Keep(b.ihBrush, dc.CreateSolidBrush(b.lbColor));
        }
        case EMR_EXTCREATEFONTINDIRECTW: {
            const auto& f = std::get<EmrExtCreateFontIndirectW>(record);
            // Sizes are stored as the record gives them, in logical units. Text scales them with
            // the transform in force at drawing time, so scaling here as well would apply it
            // twice.
            LogFont font;
            font.lfHeight = f.lfHeight;
            font.lfWidth = f.lfWidth;
            font.lfEscapement = f.lfEscapement;
            font.lfOrientation = f.lfOrientation;
            font.lfWeight = f.lfWeight;
            font.lfItalic = f.lfItalic;
            font.lfUnderline = f.lfUnderline;
            font.lfStrikeOut = f.lfStrikeOut;
            font.lfCharSet = f.lfCharSet;
            font.lfOutPrecision = f.lfOutPrecision;
            font.lfClipPrecision = f.lfClipPrecision;
            font.lfQuality = f.lfQuality;
            font.lfPitchAndFamily = f.lfPitchAndFamily;
            font.SetFaceName(ToUtf8(f.lfFaceName));
            return Keep(f.ihFonts, dc.CreateFontIndirect(font));
        }
        case EMR_SELECTOBJECT: {
            // The index has two ranges: with the stock bit set the rest names a stock object,
            // otherwise it is a key of m_objects. An unknown key leaves the current selection
            // alone.
            const uint32_t ih = std::get<EmrObjectIndex>(record).ihObject;
            if (ih & kStockObjectBit) {
                dc.SelectObject(DeviceContext::GetStockObject(static_cast<StockObject>(ih & ~kStockObjectBit)));
            } else if (auto it = m_objects.find(ih); it != m_objects.end()) {
                dc.SelectObject(it->second.ref);
            }
            return;
        }
        case EMR_DELETEOBJECT: m_objects.erase(std::get<EmrObjectIndex>(record).ihObject); return;
        case EMR_SETTEXTALIGN: dc.SetTextAlign(value()); return;
        case EMR_SETBKMODE: dc.SetBkMode(static_cast<int>(value())); return;
        case EMR_SETBKCOLOR: dc.SetBkColor(value()); return;
        case EMR_SETTEXTCOLOR: dc.SetTextColor(value()); return;
        case EMR_SETPOLYFILLMODE: dc.SetPolyFillMode(static_cast<int>(value())); return;
        // This and the next four records are noted in m_space and not passed to the context, which
        // receives points already mapped.
        case EMR_SETMAPMODE: m_space.mapMode = value(); return;
        case EMR_SETWINDOWEXTEX: m_space.windowExt = std::get<EmrExtent>(record).extent; return;
        case EMR_SETVIEWPORTEXTEX: m_space.viewportExt = std::get<EmrExtent>(record).extent; return;
        case EMR_SETWINDOWORGEX: m_space.windowOrg = std::get<EmrPoint>(record).point; return;
        case EMR_SETVIEWPORTORGEX: m_space.viewportOrg = std::get<EmrPoint>(record).point; return;
        case EMR_SAVEDC:
            dc.SaveDC();
            m_saved.push_back(m_space);
            return;
        case EMR_RESTOREDC: {
            const auto level = static_cast<int32_t>(value());
            const auto depth = static_cast<int64_t>(m_saved.size());
            // When the context refuses the level, m_space is left alone too. The index below has
            // no check of its own: it is in range only while m_saved is as deep as the context's
            // own stack of saves.
            if (!dc.RestoreDC(level)) return;
            // Negative levels count back from the newest save, positive ones from the first,
            // starting at 1. At depth 3, level -1 gives index 2 and level 1 gives index 0. That
            // entry and all later ones are then dropped.
            const int64_t keep = level < 0 ? depth + level : int64_t{level} - 1;
            m_space = m_saved[static_cast<size_t>(keep)];
            m_saved.resize(static_cast<size_t>(keep));
            return;
        }
        case EMR_SETWORLDTRANSFORM: SetWorld(FromXForm(std::get<EmrTransform>(record).Xform)); return;
        case EMR_MODIFYWORLDTRANSFORM: {
            const auto& t = std::get<EmrTransform>(record);
            const Matrix x = FromXForm(t.Xform);
            // Left multiplication applies the new matrix before the current world, right
            // multiplication after it. With a world that doubles and a new matrix that adds 10,
            // the point 1 goes to 22 or to 12.
            switch (t.ModifyWorldTransformMode) {
                case MWT_IDENTITY: m_space.world = Matrix{}; break;
                case MWT_LEFTMULTIPLY: SetWorld(x.Then(m_space.world)); break;
                case MWT_RIGHTMULTIPLY: SetWorld(m_space.world.Then(x)); break;
                default: SetWorld(x); break;
            }
            return;
        }
        case EMR_MOVETOEX: {
            const PointL p = std::get<EmrPoint>(record).point;
            // The context keeps the position in device pixels, so a change of the space before the
            // next EMR_LINETO does not move the start of that line.
            const Point d = Map(Total(), p.x, p.y);
            dc.MoveToEx(d.x, d.y);
            return;
        }
        case EMR_LINETO: {
            const PointL p = std::get<EmrPoint>(record).point;
            const Point d = Map(Total(), p.x, p.y);
            dc.LineTo(d.x, d.y);
            return;
        }
        case EMR_POLYLINE:
        case EMR_POLYLINE16: dc.Polyline(MapAll(std::get<EmrPoly>(record).points)); return;
        case EMR_POLYGON:
        case EMR_POLYGON16: dc.Polygon(MapAll(std::get<EmrPoly>(record).points)); return;
        case EMR_ELLIPSE:
        case EMR_RECTANGLE: Figure(type, std::get<EmrBox>(record).box); return;
        case EMR_EXTTEXTOUTW: Text(std::get<EmrExtTextOutW>(record)); return;
        case EMR_INTERSECTCLIPRECT: IntersectClip(std::get<EmrBox>(record).box); return;
        default: return;  // other clips, bitmaps and everything else the writer does not emit
    }
}

}  // namespace platform::metafile_reader
