// Geometry of lines before any of it reaches Cairo: the pixels of width-1 device-context lines,
// and dashing and clipping of wide lines in doubles.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/draw_types.h"

namespace platform {

// The on/off runs, in pixels and starting with "on", of a width-1 pen; empty for a solid pen.
std::vector<uint32_t> CosmeticPattern(const PenDesc& pen);

// The pixels of the line from `a` to `b` with its last pixel left out, as runs of adjacent pixels
// (boxes one pixel thick), restricted to `clip`. `phase` is the position in `pattern` at `a` and
// moves on by the length of the line, so a polyline's pattern runs on across its segments. Cost is
// bounded by the clip box, however long the line.
void TraceLine(Point a, Point b, const Rect& clip, std::span<const uint32_t> pattern, uint64_t& phase,
               const std::function<void(const Rect& run, bool on)>& sink);

struct Vec2 {
    double x = 0;
    double y = 0;
};

struct BoxD {
    double left, top, right, bottom;
    bool Contains(Vec2 p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
};

struct DashedPath {
    std::vector<std::vector<Vec2>> pieces;  // each piece one sub-path, at least two points
    bool endOn = true;                      // the pattern is "on" at the end of the whole line
};

// Cuts a polyline into the dashes of `pattern` (lengths in device units; empty: one solid line),
// keeping only what lies in `box`, where the pattern keeps its phase as if nothing was cut.
// A pattern whose period is below two pixels draws solid.
DashedPath DashPolyline(std::span<const Vec2> points, std::span<const double> pattern, const BoxD& box);

// The same dashes handed to `sink` one at a time, in order, without keeping them; returns whether
// the pattern is "on" at the end of the whole line.
bool ForEachDash(std::span<const Vec2> points, std::span<const double> pattern, const BoxD& box,
                 const std::function<void(std::span<const Vec2> piece)>& sink);

// The same path with each stretch of points on one straight line replaced by its start, its two
// extremes and its end, repeated points dropped. The stretch covers the same points either way, so a
// stroke with round joins and caps, whose shape depends only on the points its path covers, draws
// the same pixels from far fewer segments (a curve denser than the pixels folds to a few points per
// column). Not for dashed lines, whose pattern follows the path's length.
std::vector<Point> FoldCollinear(std::span<const Point> points);

// The same closed outline with the inner points of vertical and horizontal stretches dropped. A
// stretch and the straight edge from its start to its end cross every horizontal line off its own
// line the same number of times each way, so the winding number of every pixel centre that is not
// on such a line stays the same.
std::vector<Point> FoldAxisRuns(std::span<const Point> outline);

// The parts of a polyline that lie in `box`, for a surface that dashes lines itself: each part
// with the length of the line before it, so that the pattern can start there as DashPolyline
// carries it on. Segments of no length or not finite are left out, as DashPolyline leaves them.
struct ClippedPolyline {
    struct Piece {
        std::vector<Vec2> points;  // at least two
        double start = 0;          // length of the whole line before the first point
    };
    std::vector<Piece> pieces;
    double length = 0;  // of the whole line
};
ClippedPolyline ClipPolyline(std::span<const Vec2> points, const BoxD& box);

// The same line in pieces of at most about `maxDashes` of the surface's `dashes` each, cut only
// in the middle of a gap, so that the pieces stroked one by one, each from its place along the
// line, draw exactly what the whole line draws. Solid lines stay as they are.
ClippedPolyline SplitInGaps(const ClippedPolyline& line, std::span<const double> dashes, double maxDashes);

// A dash pattern as a vector surface strokes it, entries alternately on and off: empty for a
// pattern that DashPolyline draws solid, and an odd count repeated once, so that the entries keep
// alternating (DashPolyline, which lets an odd count's last and first entries both be "on", loses
// the dash after that wrap; even counts, all that the drawing layer makes, agree).
std::vector<double> DashesForSurface(std::span<const double> pattern);
// Whether the surface's dashes of `pattern` are on at `length` along a line, an entry ending where
// the next begins.
bool DashOnAt(std::span<const double> pattern, double length);

// A line for a surface that dashes lines itself, with every run of segments that goes back and
// forth along one straight line (a zig-zag of many samples on one pixel column) folded: the run's
// inner passes leave the line and the union of their dashes (`dashes` as DashesForSurface gives
// them; empty: solid) becomes solid segments, merged where they overlap. The line is cut only
// between segments on one line, so with flat ends and joins that add nothing there (miter and
// bevel add nothing at a full turn) the dashed pieces and the segments cover exactly what the
// whole line's dashes cover. A run whose dashes are far more than its samples stays as it is.
struct FoldedLine {
    ClippedPolyline dashed;
    std::vector<std::pair<Vec2, Vec2>> solid;
};
FoldedLine FoldRetraces(const ClippedPolyline& line, std::span<const double> dashes);

// Walks the "on" parts of each piece as a surface's `dashes` (empty: solid) draw them, each piece
// started at its place along the line: `sink(p, true)` starts a dash at p, `sink(p, false)`
// carries it on to p.
void WalkSurfaceDashes(const ClippedPolyline& line, std::span<const double> dashes,
                       const std::function<void(Vec2, bool start)>& sink);
// At least as many dashes as WalkSurfaceDashes gives for the line.
double SurfaceDashCount(const ClippedPolyline& line, std::span<const double> dashes);

// Bezier control points of a cardinal spline through `points`: 3n - 2 points for n points.
std::vector<Vec2> CardinalBezier(std::span<const Vec2> points, double tension);

// Flattens cubic Bezier segments (as CardinalBezier gives them) into a polyline.
std::vector<Vec2> FlattenBezier(std::span<const Vec2> controls);

}  // namespace platform
