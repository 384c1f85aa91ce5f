// One stroke of many sub-paths drawn without antialiasing, in vertical strips of the picture.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/geometry.h"
#include "platform/line_geometry.h"

namespace platform {

// Sub-paths gathered for one stroke.
class SubPaths {
public:
    void Add(std::span<const Vec2> points);
    size_t Count() const { return m_starts.size(); }
    std::span<const Vec2> At(size_t i) const {
        const size_t end = i + 1 < m_starts.size() ? m_starts[i + 1] : m_points.size();
        return {m_points.data() + m_starts[i], end - m_starts[i]};
    }
    // Leftmost and rightmost x of sub-path i.
    std::pair<double, double> Span(size_t i) const { return m_spans[i]; }

private:
    std::vector<Vec2> m_points;
    std::vector<size_t> m_starts;
    std::vector<std::pair<double, double>> m_spans;
};

// Strokes `paths` with the pen set on `cr` (no antialiasing, an opaque source, device space) as
// one stroke would set the pixels of `limits`, the box that the surface and clip of `cr` leave.
// Cairo's scan converter keeps every pixel row's crossings of the whole outline in one sorted
// list, which costs far more than linear time when a stroke is tens of thousands of overlapping
// sub-paths across the picture. Each strip is stroked on a mask of its own from the sub-paths
// that reach it; a pixel is set where the outline winds around its centre, or within a pixel of
// where it does on its row, so the sub-paths that reach no closer than `reach` plus that pixel to
// the strip set its pixels as the whole stroke does. A mask reaches beyond its strip, so that its
// own edges, where the scan converter cuts the outline, lie outside the pixels it gives; at the
// sides of `limits` it ends where the whole stroke was cut, and the strip there takes every
// sub-path beyond that side, since what the cut gives depends on them.
void StrokeInStrips(cairo_t* cr, const Rect& limits, const SubPaths& paths, double reach);

}  // namespace platform
