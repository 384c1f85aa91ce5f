/*
 * Plays decoded EMF+ records onto the `Graphics` of a leased device context, one record per call
 * of `Play`. Object records fill numbered slots, and later drawing records look up their pen,
 * brush, font or format there; without a usable pen, font or colour a record draws nothing.
 * Records must therefore be played in file order, the header first, since it sets the resolution
 * that converts units to pixels. World and page transforms are kept as members, and
 * `ApplyTransform` combines them with the device scale and the fit into the target each time one
 * changes. Save and restore work on a stack of these two transforms and the drawing settings.
 */
#include "platform/metafile_reader/emfplus_playback.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/font_engine.h"
#include "platform/metafile_reader/record_types.h"

namespace platform::metafile_reader {

namespace {

enum : uint32_t { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };
enum : int32_t { FontStyleBold = 1, FontStyleItalic = 2, FontStyleUnderline = 4, FontStyleStrikeout = 8 };

Matrix FromPlus(const PlusMatrix& p) { return Matrix{p.m[0], p.m[1], p.m[2], p.m[3], p.m[4], p.m[5]}; }

PointF ToPointF(const PlusPointF& p) { return PointF{p.x, p.y}; }

// Caps outside 0 to 3 are drawn flat, so the cast never sees a number out of that range.
LineCap Cap(int32_t cap) { return cap >= 0 && cap <= 3 ? static_cast<LineCap>(cap) : LineCap::Flat; }

StringAlignment Alignment(uint32_t a) { return a <= 2 ? static_cast<StringAlignment>(a) : StringAlignment::Near; }

}  // namespace

EmfPlusPlayback::EmfPlusPlayback(DcLease& lease, DrawTarget& target, const EmrHeader& header, const Matrix& frameToTarget)
    : m_lease(lease), m_target(target), m_header(header), m_fit(frameToTarget) {}

// The factor from one unit to pixels. At 96 dpi a point is 96 / 72 = 1.33 pixels, so a 9-point
// font has an em of 12.
double EmfPlusPlayback::UnitToPixels(uint32_t unit) const {
    switch (unit) {
        case UnitPoint: return m_dpi / 72;
        case UnitInch: return m_dpi;
        case UnitDocument: return m_dpi / 300;
        case UnitMillimeter: return m_dpi / 25.4;
        default: return 1;  // world, display and pixel units are the picture's pixels here
    }
}

// A point passes through world, page, device scale and fit, in this order, with `extra` ahead of
// them. The matrix is built anew and replaces the old one, so repeated calls do not add up.
// `extra` is not remembered: a call without it brings the normal transform back.
void EmfPlusPlayback::ApplyTransform(const Matrix* extra) {
    Matrix total = m_world.Then(m_page).Then(m_deviceScale).Then(m_fit);
    if (extra) total = extra->Then(total);
    m_lease.Plus().SetTransform(total);
}

void EmfPlusPlayback::SetWorld(const Matrix& world) {
    // A matrix that cannot be used is ignored, and drawing goes on with the previous world
    // transform.
    if (!Usable(world)) return;
    m_world = world;
    ApplyTransform();
}

std::optional<PenF> EmfPlusPlayback::Pen(uint8_t id) const {
    // Gives null both for an empty slot and for one that holds another kind of object.
    const auto* pen = std::get_if<PlusPen>(&m_objects[id]);
    if (pen == nullptr || pen->Brush.Type != BrushTypeSolidColor) return std::nullopt;
    PenF out;
    out.color = pen->Brush.SolidColor;
    out.width = static_cast<float>(pen->PenWidth * UnitToPixels(pen->PenUnit));
    out.startCap = Cap(pen->StartCap);
    out.endCap = Cap(pen->EndCap);
    out.dashStyle = pen->LineStyle >= 0 && pen->LineStyle <= 5 ? static_cast<DashStyle>(pen->LineStyle) : DashStyle::Solid;
    if (out.dashStyle == DashStyle::Custom) {
        out.dashPattern = pen->DashedLineData;
        // A pattern without gaps draws solid.
        bool gaps = false;
        // Dashes are at even positions and gaps at odd ones. {3, 0, 1, 0} has no gap and is
        // cleared; {3, 1} is kept.
        for (size_t i = 1; i < out.dashPattern.size(); i += 2) gaps = gaps || out.dashPattern[i] != 0;
        if (!gaps) out.dashPattern.clear();
    }
    return out;
}

std::optional<ARGB> EmfPlusPlayback::Color(bool isColor, uint32_t brushId) const {
    // `brushId` has two meanings: the ARGB colour itself when the flag is set, otherwise the slot
    // of a brush.
    if (isColor) return brushId;
    const auto* brush = std::get_if<PlusBrush>(&m_objects[brushId]);
    if (brush == nullptr || brush->Type != BrushTypeSolidColor) return std::nullopt;
    return brush->SolidColor;
}

std::optional<LogFont> EmfPlusPlayback::Font(uint8_t id) {
    const auto* font = std::get_if<PlusFont>(&m_objects[id]);
    if (font == nullptr) return std::nullopt;
    const double em = font->EmSize * UnitToPixels(font->SizeUnit);
    // Written as a negation so that a NaN size is turned away as well.
    if (!(em > 0)) return std::nullopt;
    LogFont out;
    out.lfWeight = (font->FontStyleFlags & FontStyleBold) ? 700 : 400;
    out.lfItalic = (font->FontStyleFlags & FontStyleItalic) != 0;
    out.lfUnderline = (font->FontStyleFlags & FontStyleUnderline) != 0;
    out.lfStrikeOut = (font->FontStyleFlags & FontStyleStrikeout) != 0;
    out.SetFaceName(ToUtf8(font->FamilyName));
    // Has to come last: the search copies this font as its probe, and face, weight and slant
    // decide which metrics it measures.
    out.lfHeight = LogicalHeight(out, em);
    return out;
}

// A whole em size is a character height (negative). Any other one is drawn at that size only by
// the cell height (positive) that gives it in this face, as a chart font of a positive height
// does: rounding it to whole pixels would draw the text wider than the box it was measured for.
int32_t EmfPlusPlayback::LogicalHeight(const LogFont& face, double em) {
    const int whole = std::max(1, ToPixel(em));
    // An em of 12.0004 counts as whole and gives -12.
    if (std::fabs(em - whole) < 1e-3) return -whole;
    LogFont probe = face;
    // A probe this large keeps the effect of any rounding in the metrics small in the ratio of
    // cell height to em.
    probe.lfHeight = -1000;
    const RealizedFont& large = m_fonts.Resolve(probe);
    const double cellPerEm = large.ppem > 0 ? large.CellHeight() / large.ppem : 1;
    const double guess = std::round(em * cellPerEm);
    // Sizes far beyond any face the engine realises are not worth the search (and cell + 1 must
    // stay an int).
    if (!(guess >= 1 && guess <= 1e6)) return -whole;
    const auto cell = static_cast<int32_t>(guess);
    // The guess can be one off after rounding, so its neighbours are tried too. With a ratio of
    // 1.15, an em of 10.4348 gives the guess 12; if cell height 12 then realises at 10.43478, 12
    // is returned. The tolerance is relative, a thousandth of a pixel at an em of 10.
    for (int32_t height : {cell, cell - 1, cell + 1}) {
        if (height < 1) continue;
        probe.lfHeight = height;
        if (std::fabs(m_fonts.Resolve(probe).ppem - em) <= 1e-4 * em) return height;
    }
    // No cell height gives this em, so the rounded character height has to do.
    return -whole;
}

StringFormat EmfPlusPlayback::Format(uint32_t id) const {
    StringFormat out;
    // An id beyond the slots means the text has no format object. It is still drawn, with the
    // default format.
    if (id >= kEmfPlusObjectSlots) return out;
    if (const auto* f = std::get_if<PlusStringFormat>(&m_objects[id])) {
        out.alignment = Alignment(f->StringAlignment);
        out.lineAlignment = Alignment(f->LineAlign);
        // The mask drops the top bit, so the value fits a signed int: 0x80001000 becomes 0x1000.
        out.formatFlags = static_cast<int>(f->StringFormatFlags & 0x7FFFFFFF);
    }
    return out;
}

void EmfPlusPlayback::DriverString(const PlusDrawDriverString& s) {
    // Glyph indices cannot be mapped back to text; only character codes play.
    if (!(s.DriverStringOptionsFlags & DriverStringOptionsCmapLookup) || s.Glyphs.empty()) return;
    const auto font = Font(s.FontId);
    const auto color = Color(s.BrushIsColor, s.BrushId);
    if (!font || !color) return;
    // The run is laid out by the drawing layer from the first glyph's baseline origin.
    const PlusPointF origin = s.GlyphPos.front();
    // The record gives the baseline, while the layout box is placed by its top: a baseline at 100
    // with an ascent of 12 starts the box at 88.
    const RectF layout{origin.x, origin.y - static_cast<float>(m_target.FontAscent(*font)), 0, 0};
    if (s.TransformMatrix) {
        const Matrix extra = FromPlus(*s.TransformMatrix);
        // Leaves before the transform is touched, so there is nothing to put back.
        if (!Usable(extra)) return;
        ApplyTransform(&extra);
    }
    m_lease.Plus().DrawString(s.Glyphs, *font, layout, nullptr, *color);
    // Takes the run's own matrix out again; otherwise it would act on the records that follow.
    if (s.TransformMatrix) ApplyTransform();
}

// `record` must hold the alternative that belongs to `ref.type`, as `std::get` throws on a
// mismatch. Some settings are not in `record` at all but in the bits of `ref.flags`.
void EmfPlusPlayback::Play(const EmfPlusRecordRef& ref, const PlusRecord& record) {
    Graphics& g = m_lease.Plus();
    switch (ref.type) {
        case EmfPlusHeader: {
            const auto& h = std::get<PlusHeader>(record);
            if (h.LogicalDpiX > 0 && h.LogicalDpiY > 0) {
                // The horizontal resolution serves for both directions in `UnitToPixels`.
                m_dpi = h.LogicalDpiX;
                // Reference-device pixels per inch, from its size in pixels and millimetres.
                const double refX = m_header.Millimeters.cx > 0 ? m_header.Device.cx * 25.4 / m_header.Millimeters.cx : 0;
                const double refY = m_header.Millimeters.cy > 0 ? m_header.Device.cy * 25.4 / m_header.Millimeters.cy : 0;
                // Scales logical pixels to those of the reference device. A device of 3840 pixels
                // over 508 mm has 192 dpi; with a logical 96 the factor is 2. Where a size is
                // missing the factor stays 1.
                double sx = refX > 0 ? refX / h.LogicalDpiX : 1, sy = refY > 0 ? refY / h.LogicalDpiY : 1;
                // Sizes in whole millimetres blur the resolution by up to a percent.
                if (std::fabs(sx - 1) < 0.01) sx = 1;
                // 1920 pixels over 509 mm come to 95.81 dpi, a factor of 0.998 against 96, which
                // is taken as 1.
                if (std::fabs(sy - 1) < 0.01) sy = 1;
                m_deviceScale = Scaling(sx, sy);
            }
            ApplyTransform();
            return;
        }
        case EmfPlusObject: {
            const auto& o = std::get<PlusObject>(record);
            // A new object replaces what was in the slot. Pens and fonts are looked up anew for
            // every drawing record, so only later records see the change.
            std::visit([&](const auto& object) { m_objects[o.ObjectId] = object; }, o.object);
            return;
        }
        case EmfPlusDrawLines: {
            const auto& d = std::get<PlusDrawLines>(record);
            const auto pen = Pen(d.PenId);
            if (!pen || d.points.size() < 2) return;
            std::vector<PointF> points;
            points.reserve(d.points.size() + 1);
            for (const auto& p : d.points) points.push_back(ToPointF(p));
            // The closing edge is drawn by repeating the first point, for which the reserve above
            // leaves room.
            if (d.Closed) points.push_back(points.front());
            g.DrawLines(*pen, points);
            return;
        }
        case EmfPlusDrawCurve: {
            const auto& d = std::get<PlusDrawCurve>(record);
            const auto pen = Pen(d.PenId);
            if (!pen || d.NumSegments == 0) return;
            // The segments drawn, from Offset on; a part of a longer curve loses its outer tangents.
            std::vector<PointF> points;
            // n segments need n + 1 points, hence `<=`: offset 1 with 3 segments takes points 1 to
            // 4. A count that runs past the array ends at its last point.
            for (size_t i = d.Offset; i <= size_t{d.Offset} + d.NumSegments && i < d.points.size(); ++i)
                points.push_back(ToPointF(d.points[i]));
            if (points.size() >= 2) g.DrawCurve(*pen, points, d.Tension);
            return;
        }
        case EmfPlusFillRects: {
            const auto& f = std::get<PlusFillRects>(record);
            const auto color = Color(f.BrushIsColor, f.BrushId);
            if (!color) return;
            for (const auto& r : f.rects) g.FillRectangle(*color, RectF{r.x, r.y, r.width, r.height});
            return;
        }
        case EmfPlusDrawString: {
            const auto& s = std::get<PlusDrawString>(record);
            const auto font = Font(s.FontId);
            const auto color = Color(s.BrushIsColor, s.BrushId);
            if (!font || !color) return;
            const StringFormat format = Format(s.FormatID);
            const RectF layout{s.LayoutRect.x, s.LayoutRect.y, s.LayoutRect.width, s.LayoutRect.height};
            g.DrawString(s.text, *font, layout, &format, *color);
            return;
        }
        case EmfPlusDrawDriverString: return DriverString(std::get<PlusDrawDriverString>(record));
        case EmfPlusSetWorldTransform: return SetWorld(FromPlus(std::get<PlusTransform>(record).MatrixData));
        case EmfPlusResetWorldTransform: return SetWorld(Matrix{});
        case EmfPlusMultiplyWorldTransform: {
            const auto& t = std::get<PlusTransform>(record);
            const Matrix m = FromPlus(t.MatrixData);
            // Append applies the new matrix after the world transform, otherwise it comes before.
            // With a world scale of 2, a shift by 10 moves the picture by 10 when appended and by
            // 20 when prepended. Rotation, translation and scaling follow the same rule.
            return SetWorld(t.Append ? m_world.Then(m) : m.Then(m_world));
        }
        case EmfPlusRotateWorldTransform: {
            const auto& t = std::get<PlusRotate>(record);
            const double a = t.Angle * std::numbers::pi / 180;
            // Quarter turns stay exact, so turned text lands on whole pixels.
            const double quarter = t.Angle / 90.0;
            double c = std::cos(a), s = std::sin(a);
            // At 90 degrees the computed cosine is about 6e-17 and is rounded to 0. An infinite
            // angle equals its own floor, so it needs the separate finite test.
            if (std::isfinite(quarter) && quarter == std::floor(quarter)) {
                c = std::round(c);
                s = std::round(s);
            }
            const Matrix m{c, s, -s, c, 0, 0};
            return SetWorld(t.Append ? m_world.Then(m) : m.Then(m_world));
        }
        case EmfPlusTranslateWorldTransform: {
            const auto& t = std::get<PlusTranslate>(record);
            const Matrix m{1, 0, 0, 1, t.dx, t.dy};
            return SetWorld(t.Append ? m_world.Then(m) : m.Then(m_world));
        }
        case EmfPlusScaleWorldTransform: {
            const auto& t = std::get<PlusScale>(record);
            const Matrix m = Scaling(t.Sx, t.Sy);
            return SetWorld(t.Append ? m_world.Then(m) : m.Then(m_world));
        }
        case EmfPlusSetPageTransform: {
            const auto& p = std::get<PlusPageTransform>(record);
            // Page units become pixels here: scale 1 in inches at 96 dpi gives a factor of 96. The
            // result depends on the resolution set by the header.
            const double s = p.PageScale * UnitToPixels(p.PageUnit);
            const Matrix page = Scaling(s, s);
            if (!Usable(page)) return;
            m_page = page;
            ApplyTransform();
            return;
        }
        case EmfPlusSetAntiAliasMode: {
            // The mode is in bits 1 to 7 of the flags, above a bit that is dropped: 0x09 gives
            // mode 4. Modes above 5 change nothing.
            const int mode = (ref.flags >> 1) & 0x7F;
            if (mode <= 5) g.SetSmoothingMode(std::min(mode, 4));  // 8x8 antialiasing is antialiasing
            return;
        }
        case EmfPlusSetCompositingQuality: {
            // The format counts from 1, the drawing layer from 0.
            const int quality = ref.flags & 0xFF;
            if (quality >= 1 && quality <= 5) g.SetCompositingQuality(quality - 1);
            return;
        }
        case EmfPlusSave:
            // The index from the file is stored with the state, as a restore names its save by
            // that index and not by depth.
            m_saved.push_back(Saved{std::get<PlusStackIndex>(record).StackIndex, m_world, m_page, g.GetSmoothingMode(),
                                    g.GetCompositingQuality(), g.GetClipBox()});
            return;
        case EmfPlusRestore: {
            const uint32_t index = std::get<PlusStackIndex>(record).StackIndex;
            // Searched from the newest save back, so a repeated index finds the latest one. An
            // unknown index changes nothing.
            auto it = std::find_if(m_saved.rbegin(), m_saved.rend(), [&](const Saved& s) { return s.index == index; });
            if (it == m_saved.rend()) return;
            // Copied first, since the erase below destroys the element.
            const Saved saved = *it;
            // `base()` points one past the element found, hence the `prev`. The save and those
            // made after it go: with 1, 2 and 3 on the stack, restoring 2 leaves only 1.
            m_saved.erase(std::prev(it.base()), m_saved.end());
            m_world = saved.world;
            m_page = saved.page;
            g.SetSmoothingMode(saved.smoothing);
            g.SetCompositingQuality(saved.quality);
            g.SetClipBox(saved.clip);
            // The combined matrix is not part of a save, so it is rebuilt from the restored world
            // and page.
            ApplyTransform();
            return;
        }
        case EmfPlusSetClipRect: {
            // Union, exclusion and the rest make no box; such a clip is left as it was.
            const auto& c = std::get<PlusClipRect>(record);
            const RectF rect{c.ClipRect.x, c.ClipRect.y, c.ClipRect.width, c.ClipRect.height};
            if (c.CombineMode == CombineModeReplace) g.SetClip(rect, CombineMode::Replace);
            if (c.CombineMode == CombineModeIntersect) g.SetClip(rect, CombineMode::Intersect);
            return;
        }
        case EmfPlusResetClip: g.ResetClip(); return;
        default: return;  // text hints, clip paths and regions and everything else the writer does not emit
    }
}

}  // namespace platform::metafile_reader
