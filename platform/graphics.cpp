/*
 * Checks arguments, keeps the world transform, quality settings and clip, and hands the drawing
 * itself to the target. Drawing calls pass the whole state along, while transform, clip and mode
 * changes are also pushed to the target as they happen. While the device context is handed out,
 * calls that draw, measure or change state return ObjectBusy, until ReleaseDC takes the context
 * back and sets the target's clip again. The clip is kept in device pixels, so a later transform
 * change leaves the stored box alone.
 */
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/string_layout.h"

namespace platform {

namespace {

bool Finite(PointF p) { return std::isfinite(p.X) && std::isfinite(p.Y); }
bool Finite(const RectF& r) {
    return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Width) && std::isfinite(r.Height);
}

// Dropping a point joins its neighbours: a, NaN, b comes back as a, b and is drawn as one segment.
std::vector<PointF> FinitePoints(std::span<const PointF> points) {
    std::vector<PointF> kept;
    kept.reserve(points.size());
    for (const PointF& p : points)
        if (Finite(p)) kept.push_back(p);
    return kept;
}

}  // namespace

Graphics::Graphics(DrawTarget& target) : m_target(target), m_dc(target), m_clip(target.Bounds()) {}

// A context still out is given back here, so the target gets its OnReleaseDC for each OnGetDC.
Graphics::~Graphics() {
    if (m_dc.IsHandedOut()) ReleaseDC(&m_dc);
}

DeviceContext* Graphics::GetDC() {
    if (m_dc.IsHandedOut()) return nullptr;
    m_target.OnGetDC();
    m_dc.SetHandedOut(true, m_clip);
    return &m_dc;
}

// Accepts only this object's own context, and only while it is out, so a second release returns
// InvalidParameter.
Status Graphics::ReleaseDC(DeviceContext* dc) {
    if (dc != &m_dc || !m_dc.IsHandedOut()) return Status::InvalidParameter;
    m_dc.SetHandedOut(false, m_clip);
    m_target.OnReleaseDC();
    // Puts this object's clip back on the target, whatever box was in force while the context was
    // out.
    m_target.SetClipBox(m_clip);
    return Status::Ok;
}

// Also makes the busy check for the line and curve calls, which have none of their own. A zero or
// negative width passes; only a non-finite one is refused.
Status Graphics::CheckPen(const PenF& pen) const {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    if (!std::isfinite(pen.width)) return Status::InvalidParameter;
    // An enum can hold any number cast to it, so the range is tested before the target sees the
    // value.
    const int dash = static_cast<int>(pen.dashStyle);
    if (dash < 0 || dash > static_cast<int>(DashStyle::Custom)) return Status::InvalidParameter;
    for (LineCap cap : {pen.startCap, pen.endCap}) {
        const int c = static_cast<int>(cap);
        if (c < 0 || c > static_cast<int>(LineCap::Triangle)) return Status::InvalidParameter;
    }
    if (pen.dashStyle == DashStyle::Custom) {
        for (float d : pen.dashPattern)
            if (!std::isfinite(d) || d <= 0) return Status::InvalidParameter;
    }
    return Status::Ok;
}

Status Graphics::DrawLine(const PenF& pen, PointF from, PointF to) {
    const PointF points[] = {from, to};
    return DrawLines(pen, points);
}

// The count is tested before filtering: one point is an error, but two points of which one is NaN
// return Ok and draw nothing.
Status Graphics::DrawLines(const PenF& pen, std::span<const PointF> points) {
    if (Status s = CheckPen(pen); s != Status::Ok) return s;
    if (points.size() < 2) return Status::InvalidParameter;
    const std::vector<PointF> kept = FinitePoints(points);
    if (kept.size() >= 2) m_target.DrawLines(kept, pen, m_state);
    return Status::Ok;
}

Status Graphics::DrawCurve(const PenF& pen, std::span<const PointF> points, float tension) {
    if (Status s = CheckPen(pen); s != Status::Ok) return s;
    if (points.size() < 2 || !std::isfinite(tension)) return Status::InvalidParameter;
    const std::vector<PointF> kept = FinitePoints(points);
    if (kept.size() >= 2) m_target.DrawCurve(kept, tension, pen, m_state);
    return Status::Ok;
}

// A rectangle of zero or negative size is valid and draws nothing; only non-finite values are an
// error.
Status Graphics::FillRectangle(ARGB color, const RectF& rect) {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    if (!Finite(rect)) return Status::InvalidParameter;
    if (rect.Width > 0 && rect.Height > 0) m_target.FillRectangle(rect, color, m_state);
    return Status::Ok;
}

Status Graphics::DrawString(std::u16string_view text, const LogFont& font, const RectF& layout,
                            const StringFormat* format, ARGB color) {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    if (!Finite(layout)) return Status::InvalidParameter;
    if (!text.empty()) m_target.DrawString(text, font, layout, format ? *format : StringFormat{}, color, m_state);
    return Status::Ok;
}

Status Graphics::MeasureString(std::u16string_view text, const LogFont& font, const RectF& layout,
                               const StringFormat* format, RectF* box) {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    if (box == nullptr || !Finite(layout)) return Status::InvalidParameter;
    // Empty text gets a zero-size box at the layout origin, whatever the format's alignments.
    if (text.empty()) {
        *box = RectF{layout.X, layout.Y, 0, 0};
        return Status::Ok;
    }
    // The line height comes from the extent of an empty string, so it doesn't depend on the text.
    const int cell = m_target.TextExtent(u"", font).cy;
    const StringLayout placed = LayoutString(text, layout, format ? *format : StringFormat{}, cell,
                                             [&](std::u16string_view line) { return m_target.TextExtent(line, font).cx; });
    *box = placed.box;
    return Status::Ok;
}

// Has no busy check, so callers make it first. The state changes only after the matrix has passed.
Status Graphics::ApplyTransform(const Matrix& m) {
    const double det = m.Determinant();
    const bool finite = std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) &&
                        std::isfinite(m.m22) && std::isfinite(m.dx) && std::isfinite(m.dy);
    // The reciprocal is tested too, since a determinant of 1e-310 is not zero but its inverse
    // overflows a double.
    if (!finite || !std::isfinite(det) || det == 0 || !std::isfinite(1.0 / det)) return Status::InvalidParameter;
    m_state.world = m;
    m_target.SetWorldTransform(m);
    return Status::Ok;
}

Status Graphics::RotateTransform(float angle, MatrixOrder order) {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    if (!std::isfinite(angle)) return Status::InvalidParameter;
    // Exact quarter turns keep exact matrices, so rotated text lands on whole pixels.
    const double turns = static_cast<double>(angle) / 90.0;
    double c, s;
    if (turns == std::floor(turns)) {
        static const double kCos[] = {1, 0, -1, 0};
        static const double kSin[] = {0, 1, 0, -1};
        // Brings any whole number of turns into 0 to 3. For -90 degrees, turns is -1, the inner
        // fmod gives -1, adding 4 gives 3, and the table yields cosine 0, sine -1. The outer fmod
        // turns a sum of 4 back into 0, which would otherwise index past the tables.
        const auto q = static_cast<int>(std::fmod(std::fmod(turns, 4.0) + 4.0, 4.0));
        c = kCos[q];
        s = kSin[q];
    } else {
        const double radians = static_cast<double>(angle) * M_PI / 180.0;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    const Matrix rotation{c, s, -s, c, 0, 0};
    return ApplyTransform(order == MatrixOrder::Prepend ? rotation.Then(m_state.world) : m_state.world.Then(rotation));
}

Status Graphics::SetTransform(const Matrix& matrix) {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    return ApplyTransform(matrix);
}

Status Graphics::ResetTransform() {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    return ApplyTransform(Matrix{});
}

// Every clip change ends here, so the stored clip never reaches beyond the target's bounds and the
// target is told of the same box.
void Graphics::ApplyClip(const Rect& box) {
    m_clip = Intersection(box, m_target.Bounds());
    m_target.SetClipBox(m_clip);
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode) {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    if (!Finite(rect) || (mode != CombineMode::Replace && mode != CombineMode::Intersect))
        return Status::InvalidParameter;
    const Matrix& m = m_state.world;
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    const double x0 = rect.X, y0 = rect.Y, x1 = x0 + rect.Width, y1 = y0 + rect.Height;
    // All four corners are transformed because a rotation can make any of them the extreme one.
    // Taking minima and maxima also puts the edges of a rectangle with negative width or height in
    // order.
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
        const double dx = m.m11 * x + m.m21 * y + m.dx, dy = m.m12 * x + m.m22 * y + m.dy;
        left = std::min(left, dx), right = std::max(right, dx), top = std::min(top, dy), bottom = std::max(bottom, dy);
    }
    const Rect bounds = m_target.Bounds();
    // Both edges round up, so 2.3 and 5.0 become 3 and 5, and rectangles that share an edge meet
    // without gap or overlap. Clamping before the cast keeps an edge such as 1e30 from overflowing
    // int; a rectangle wholly outside the bounds collapses to an empty box at their edge.
    auto pixel = [](double v, int lo, int hi) { return static_cast<int>(std::clamp(std::ceil(v), double(lo), double(hi))); };
    Rect box{pixel(left, bounds.left, bounds.right), pixel(top, bounds.top, bounds.bottom),
             pixel(right, bounds.left, bounds.right), pixel(bottom, bounds.top, bounds.bottom)};
    if (mode == CombineMode::Intersect) box = Intersection(box, m_clip);
    ApplyClip(box);
    return Status::Ok;
}

Status Graphics::ResetClip() {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    ApplyClip(m_target.Bounds());
    return Status::Ok;
}

// Takes device pixels, so the world transform is not applied.
Status Graphics::SetClipBox(const Rect& box) {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    ApplyClip(box);
    return Status::Ok;
}

// A value outside 0 to 4 is refused before either the state or the target changes.
Status Graphics::SetSmoothingMode(int mode) {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    if (mode < 0 || mode > 4) return Status::InvalidParameter;
    m_state.smoothingMode = mode;
    m_target.SetSmoothingMode(mode);
    return Status::Ok;
}

Status Graphics::SetCompositingQuality(int quality) {
    if (m_dc.IsHandedOut()) return Status::ObjectBusy;
    if (quality < 0 || quality > 4) return Status::InvalidParameter;
    m_state.compositingQuality = quality;
    m_target.SetCompositingQuality(quality);
    return Status::Ok;
}

}  // namespace platform
