// The GDI+ side of the drawing layer: a graphics object over a drawing target.
//
// Every call is checked before the target sees it; a rejected call draws nothing, reports its
// status and leaves the state as it was, so later calls draw as usual.
#pragma once

#include <span>
#include <string_view>

#include "platform/device_context.h"
#include "platform/draw_target.h"
#include "platform/draw_types.h"

namespace platform {

class Graphics {
public:
    // The target must outlive the graphics object.
    explicit Graphics(DrawTarget& target);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // The device context, or null while it is already handed out. While it is out, the drawing
    // calls of this object draw nothing and report ObjectBusy.
    DeviceContext* GetDC();
    Status ReleaseDC(DeviceContext* dc);

    Status DrawLine(const PenF& pen, PointF from, PointF to);
    // Points that are not finite are left out.
    Status DrawLines(const PenF& pen, std::span<const PointF> points);
    // A cardinal curve through the points.
    Status DrawCurve(const PenF& pen, std::span<const PointF> points, float tension = 0.5f);
    Status FillRectangle(ARGB color, const RectF& rect);
    // Same font and extents as the device context's text; `format` null is the default format.
    Status DrawString(std::u16string_view text, const LogFont& font, const RectF& layout,
                      const StringFormat* format, ARGB color);
    // The box the text covers: at the layout origin, as wide as its widest line and a cell high
    // per line, placed by the format's alignments within a non-empty layout rectangle.
    Status MeasureString(std::u16string_view text, const LogFont& font, const RectF& layout,
                         const StringFormat* format, RectF* box);

    Status RotateTransform(float angle, MatrixOrder order = MatrixOrder::Prepend);
    Status SetTransform(const Matrix& matrix);
    Status ResetTransform();
    const Matrix& GetTransform() const { return m_state.world; }

    Status SetSmoothingMode(int mode);
    int GetSmoothingMode() const { return m_state.smoothingMode; }
    Status SetCompositingQuality(int quality);
    int GetCompositingQuality() const { return m_state.compositingQuality; }

    // The clip holds whole device pixels: those whose centres lie in the rectangle's box under
    // the world transform. Of the combine modes, replace and intersect keep it one box; the others
    // are refused.
    Status SetClip(const RectF& rect, CombineMode mode = CombineMode::Replace);
    Status ResetClip();
    Rect GetClipBox() const { return m_clip; }
    // A box that GetClipBox gave, for a state put back.
    Status SetClipBox(const Rect& box);

private:
    Status CheckPen(const PenF& pen) const;
    Status ApplyTransform(const Matrix& matrix);
    void ApplyClip(const Rect& box);

    DrawTarget& m_target;
    DeviceContext m_dc;
    GraphicsState m_state;
    Rect m_clip;
};

}  // namespace platform
