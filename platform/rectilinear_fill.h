// The pixels inside a polygon whose edges all run along the pixel grid, found by a sweep whose cost
// follows the polygon's edges and the rows it covers, not the overlap of its parts: a block of
// 10^6 bars is one such polygon. The work is bounded by the polygon's box within the clip.
#pragma once

#include <functional>
#include <span>

#include "platform/draw_types.h"

namespace platform {

// The pixels of `clip` inside the polygon through `points` (closed back to the first), under the
// fill rule `winding` (nonzero) or alternate (even-odd), where pixel (x, y) counts as inside when
// the point just right of and below its top-left corner is: the rule of a non-antialiased fill of
// the polygon shifted by a little less than half a pixel. Hands them out as disjoint boxes. False,
// with nothing handed out, when an edge is neither horizontal nor vertical.
bool FillRectilinear(std::span<const Point> points, bool winding, const Rect& clip,
                     const std::function<void(const Rect& box)>& sink);

}  // namespace platform
