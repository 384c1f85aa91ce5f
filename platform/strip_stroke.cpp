/*
 * Strokes many sub-paths without antialiasing by cutting the target into vertical strips and
 * drawing each strip through a mask of its own. Sub-paths are first sorted into the strips their
 * horizontal span touches, so a strip's stroke handles only its own members. Each mask is then
 * painted onto the caller's context with that context's source, clipped to the strip's columns.
 * The context's pen settings and matrix must be set before the call, since every strip copies
 * them.
 */
#include "platform/strip_stroke.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {

namespace {

constexpr int kStripWidth = 64;
// How far beyond its strip a mask reaches: past where the scan converter's cuts at the mask's
// sides can change a pixel.
constexpr int kMaskMargin = 8;

struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Clamped while still a double, because converting an out-of-range double to int is undefined.
int Clamped(double v, int lo, int hi) {
    return static_cast<int>(std::clamp(std::floor(v), static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace

// Empty input adds nothing, so each stored sub-path has a first point and StrokeInStrips can read
// path[0] unchecked. One start and one span are pushed per sub-path, which keeps both lists on the
// same index.
void SubPaths::Add(std::span<const Vec2> points) {
    if (points.empty()) return;
    m_starts.push_back(m_points.size());
    double left = points[0].x, right = points[0].x;
    for (const Vec2& p : points) {
        m_points.push_back(p);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
    }
    m_spans.emplace_back(left, right);
}

void StrokeInStrips(cairo_t* cr, const Rect& limits, const SubPaths& paths, double reach) {
    if (limits.right <= limits.left || limits.bottom <= limits.top || paths.Count() == 0) return;
    // Beyond the reach of an outline, a pixel's neighbour on its row can still be set by it.
    const double pad = reach + 2;
    // Rounded up, so the last strip may be narrower: 150 columns make 3 strips, of 64, 64 and 22.
    const int strips = (limits.right - limits.left + kStripWidth - 1) / kStripWidth;
    auto stripOf = [&](double x) { return Clamped((x - limits.left) / kStripWidth, 0, strips - 1); };
    // The sub-paths of each strip, gathered in two passes over them.
    std::vector<size_t> firsts(static_cast<size_t>(strips) + 1, 0);
    // Counts are kept one slot ahead, so the running sum turns them into start positions. If path
    // 0 touches strips 0 and 1 and path 1 only strip 1, the counts 0, 1, 2 become 0, 1, 3 and
    // members becomes 0, 0, 1. Both passes must compute the same strip range, or the second would
    // write outside its share.
    for (size_t i = 0; i < paths.Count(); ++i) {
        const auto [left, right] = paths.Span(i);
        for (int s = stripOf(left - pad), e = stripOf(right + pad); s <= e; ++s) ++firsts[static_cast<size_t>(s) + 1];
    }
    for (size_t s = 1; s < firsts.size(); ++s) firsts[s] += firsts[s - 1];
    std::vector<size_t> members(firsts.back());
    std::vector<size_t> filled(firsts.begin(), firsts.end() - 1);
    for (size_t i = 0; i < paths.Count(); ++i) {
        const auto [left, right] = paths.Span(i);
        for (int s = stripOf(left - pad), e = stripOf(right + pad); s <= e; ++s) members[filled[static_cast<size_t>(s)]++] = i;
    }

    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    for (int s = 0; s < strips; ++s) {
        if (firsts[static_cast<size_t>(s)] == firsts[static_cast<size_t>(s) + 1]) continue;
        const int x0 = limits.left + s * kStripWidth, x1 = std::min(limits.right, x0 + kStripWidth);
        // With limits starting at 0 and reaching past 136, strip 1 owns columns 64 to 128 and its
        // mask covers 56 to 136.
        const int maskLeft = std::max(limits.left, x0 - kMaskMargin), maskRight = std::min(limits.right, x1 + kMaskMargin);
        std::unique_ptr<cairo_surface_t, SurfaceDestroy> mask(
            cairo_image_surface_create(CAIRO_FORMAT_A8, maskRight - maskLeft, limits.bottom - limits.top));
        // On failure the strips already painted stay on the context and the rest are left out.
        if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
        // Shifts drawing so that device column maskLeft lands on the mask's column 0, which lets
        // the caller's matrix be used unchanged.
        cairo_surface_set_device_offset(mask.get(), -maskLeft, -limits.top);
        std::unique_ptr<cairo_t, ContextDestroy> strip(cairo_create(mask.get()));
        cairo_set_matrix(strip.get(), &matrix);
        cairo_set_antialias(strip.get(), CAIRO_ANTIALIAS_NONE);
        cairo_set_tolerance(strip.get(), cairo_get_tolerance(cr));
        cairo_set_line_width(strip.get(), cairo_get_line_width(cr));
        cairo_set_line_cap(strip.get(), cairo_get_line_cap(cr));
        cairo_set_line_join(strip.get(), cairo_get_line_join(cr));
        cairo_set_miter_limit(strip.get(), cairo_get_miter_limit(cr));
        for (size_t k = firsts[static_cast<size_t>(s)]; k < firsts[static_cast<size_t>(s) + 1]; ++k) {
            const std::span<const Vec2> path = paths.At(members[k]);
            cairo_move_to(strip.get(), path[0].x, path[0].y);
            for (size_t i = 1; i < path.size(); ++i) cairo_line_to(strip.get(), path[i].x, path[i].y);
        }
        // One stroke for all members, so where outlines overlap in a strip the source is painted
        // once.
        cairo_stroke(strip.get());
        cairo_surface_flush(mask.get());
        // The offset served drawing only; left in place, it would shift the mask a second time
        // when it is painted at maskLeft.
        cairo_surface_set_device_offset(mask.get(), 0, 0);
        // The strip's own columns, in device space, through the mask.
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        // Neighbouring masks overlap in their margins, and this clip keeps any column from being
        // painted twice. The restore below undoes clip and matrix, but the context's earlier path
        // is gone.
        cairo_rectangle(cr, x0, limits.top, x1 - x0, limits.bottom - limits.top);
        cairo_clip(cr);
        cairo_mask_surface(cr, mask.get(), maskLeft, limits.top);
        cairo_restore(cr);
    }
}

}  // namespace platform
