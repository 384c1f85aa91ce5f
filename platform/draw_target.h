// The drawing-target interface: what a picture (raster, metafile) must do for the two front ends,
// `DeviceContext` (GDI side) and `Graphics` (GDI+ side).
//
// The front ends validate every call and keep the platform's state rules (object table, saved
// states, current position, world transform); a target only sees calls that are well formed.
// State changes are reported as they happen, so that a recording target can write them in order,
// and every primitive also carries the full state it is drawn with, so that a drawing target needs
// no state of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/draw_types.h"

namespace platform {

class DrawTarget {
public:
    virtual ~DrawTarget() = default;

    // The picture's box, (0, 0, width, height): the clip box of a fresh device context.
    virtual Rect Bounds() const = 0;

    // Text extents: width = the advances of the shaped run, height = the font's cell.
    virtual Size TextExtent(std::u16string_view text, const LogFont& font) = 0;
    // Ascent of the font's cell (baseline below its top), for baseline alignment.
    virtual int FontAscent(const LogFont& font) = 0;

    // ---- Device-context hand-out -------------------------------------------------------------
    virtual void OnGetDC() {}
    virtual void OnReleaseDC() {}

    // ---- Clip ------------------------------------------------------------------------------------
    // The box within Bounds() that drawing is limited to from now on. The front ends report it
    // whenever it changes, also when the other one takes the target over; a drawing target keeps
    // it as its only state. A recording target clips to its whole picture and ignores this.
    virtual void SetClipBox(const Rect& /*box*/) {}

    // ---- GDI objects ---------------------------------------------------------------------------
    // Indices come from the device context's object table: 1, 2, ... with the lowest free index
    // reused, as a metafile numbers them; stock objects are kStockObjectFlag | number.
    virtual void CreatePen(uint32_t /*index*/, const PenDesc&) {}
    virtual void CreateBrush(uint32_t /*index*/, const BrushDesc&) {}
    virtual void CreateFont(uint32_t /*index*/, const LogFont&) {}
    virtual void SelectObject(uint32_t /*index*/) {}
    virtual void DeleteObject(uint32_t /*index*/) {}

    // ---- GDI state -----------------------------------------------------------------------------
    virtual void SetTextAlign(uint32_t) {}
    virtual void SetBkMode(int) {}
    virtual void SetBkColor(COLORREF) {}
    virtual void SetTextColor(COLORREF) {}
    virtual void SetPolyFillMode(int) {}
    virtual void SaveDC() {}
    virtual void RestoreDC(int /*relative, always negative*/) {}
    virtual void MoveTo(Point) {}

    // ---- GDI primitives ------------------------------------------------------------------------
    // A line from the current position `from` to `to`, its last pixel left out.
    virtual void LineTo(Point from, Point to, const DcState&) = 0;
    // At least two points.
    virtual void Polyline(std::span<const Point> points, const DcState&) = 0;
    // At least two points; closed back to the first.
    virtual void Polygon(std::span<const Point> points, const DcState&) = 0;
    // Normalised, non-empty boxes; right and bottom exclusive.
    virtual void Ellipse(const Rect& box, const DcState&) = 0;
    virtual void Rectangle(const Rect& box, const DcState&) = 0;
    virtual void FillRect(const Rect& box, COLORREF color) = 0;
    // Non-empty text; `origin` is the reference point the alignment in `state` applies to.
    virtual void TextOut(Point origin, std::u16string_view text, const DcState&) = 0;

    // ---- GDI+ state and primitives -------------------------------------------------------------
    virtual void SetWorldTransform(const Matrix&) {}
    virtual void SetSmoothingMode(int) {}
    virtual void SetCompositingQuality(int) {}

    // Finite points, at least two; a pen with a finite positive width and positive dashes.
    virtual void DrawLines(std::span<const PointF> points, const PenF& pen, const GraphicsState&) = 0;
    virtual void DrawCurve(std::span<const PointF> points, float tension, const PenF& pen,
                           const GraphicsState&) = 0;
    virtual void FillRectangle(const RectF& rect, ARGB color, const GraphicsState&) = 0;
    // Non-empty text; the layout rectangle's width or height 0 means unbounded that way.
    virtual void DrawString(std::u16string_view text, const LogFont& font, const RectF& layout,
                            const StringFormat& format, ARGB color, const GraphicsState&) = 0;
};

}  // namespace platform
