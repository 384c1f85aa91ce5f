/*
 * Turns lines, outlines and curves into the geometry that gets drawn, in two families: integer
 * routines that step along pixels or fold redundant points exactly, and floating-point ones that
 * clip, dash and flatten. Nothing is kept between calls, so the place in a dash pattern travels
 * with the data: as the caller's `phase` in TraceLine, and as each clipped piece's `start`, its
 * distance along the whole unclipped line. ClipPolyline produces such pieces, and SplitInGaps,
 * FoldRetraces, WalkSurfaceDashes and SurfaceDashCount consume them. Those four need the
 * even-length list that DashesForSurface makes, where an empty list means a solid line.
 */
#include "platform/line_geometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace platform {

// Entries count steps and alternate on, off, starting with on. An empty result, and a user style
// whose entries sum to 0, make TraceLine draw a solid line.
std::vector<uint32_t> CosmeticPattern(const PenDesc& pen) {
    switch (pen.Kind()) {
        case PS_DASH: return {18, 6};
        case PS_DOT: return {3, 3};
        case PS_DASHDOT: return {9, 6, 3, 6};
        case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
        case PS_ALTERNATE: return {1, 1};
        case PS_USERSTYLE: return pen.dashes;
        default: return {};
    }
}

// Emits the line as one-pixel-thick runs, each wholly on or off. The pixel at `b` is left out, so
// lines traced end to end do not visit their shared point twice, and a line from a point to itself
// emits nothing and leaves `phase` alone.
void TraceLine(Point a, Point b, const Rect& clip, std::span<const uint32_t> pattern, uint64_t& phase,
               const std::function<void(const Rect& run, bool on)>& sink) {
    const int64_t dx = int64_t{b.x} - a.x;
    const int64_t dy = int64_t{b.y} - a.y;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    const int64_t steps = std::max(adx, ady);
    if (steps == 0) return;
    const bool xMajor = adx >= ady;
    const int64_t majorStart = xMajor ? a.x : a.y;
    const int64_t minorStart = xMajor ? a.y : a.x;
    const int64_t majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t majorLen = xMajor ? adx : ady;
    const int64_t minorLen = xMajor ? ady : adx;
    const int64_t lo = xMajor ? clip.left : clip.top;
    const int64_t hi = xMajor ? clip.right : clip.bottom;
    const int64_t minorLo = xMajor ? clip.top : clip.left;
    const int64_t minorHi = xMajor ? clip.bottom : clip.right;

    // Only the steps whose major coordinate lies in the clip box are visited.
    int64_t kLo = majorSign > 0 ? lo - majorStart : majorStart - hi + 1;
    // Both bounds are in steps from `a`, with kHi exclusive. Going left from x = 10 in a clip of 0
    // .. 8, kLo is 10 - 8 + 1 = 3, which is pixel 7, and kHi is 11, so the last step is pixel 0.
    int64_t kHi = majorSign > 0 ? hi - majorStart : majorStart - lo + 1;
    kLo = std::max<int64_t>(kLo, 0);
    kHi = std::min<int64_t>(kHi, steps);
    // The phase moves by the whole line, before the early return for an invisible one, so the next
    // line finds the pattern where it would be without clipping.
    const uint64_t startPhase = phase;
    phase += static_cast<uint64_t>(steps);
    if (kLo >= kHi) return;

    // Step k sits at minor offset round(k * minorLen / majorLen), halves rounding toward the start;
    // so offset j starts at step ceil((2 j majorLen - majorLen + 1) / (2 minorLen)). The line is
    // walked one offset at a time, each a run of pixels along the major axis.
    using Wide = __int128;
    auto offsetAt = [&](int64_t k) {
        return static_cast<int64_t>((Wide{2} * k * minorLen + majorLen - 1) / (Wide{2} * majorLen));
    };
    // The inverse of offsetAt: in the 5 by 2 example offset 1 starts at ceil(6 / 4) = 2 and offset
    // 2 at ceil(16 / 4) = 4. A line with no minor extent has one run, and returning `steps` for
    // its end avoids a division by zero.
    auto firstStep = [&](int64_t j) -> int64_t {
        if (j <= 0) return 0;
        if (minorLen == 0) return steps;
        const Wide num = Wide{2} * j * majorLen - majorLen + 1;
        const Wide den = Wide{2} * minorLen;
        return static_cast<int64_t>((num + den - 1) / den);
    };
    // Offsets whose minor coordinate lies in the clip box.
    int64_t jLo = offsetAt(kLo), jHi = offsetAt(kHi - 1);
    // Offsets count away from the start, so when the minor coordinate falls the two clip edges
    // trade roles. If nothing is left, jLo exceeds jHi and the loop below does not run.
    if (minorSign > 0) {
        jLo = std::max(jLo, minorLo - minorStart);
        jHi = std::min(jHi, minorHi - 1 - minorStart);
    } else {
        jLo = std::max(jLo, minorStart - (minorHi - 1));
        jHi = std::min(jHi, minorStart - minorLo);
    }

    const uint64_t period = std::accumulate(pattern.begin(), pattern.end(), uint64_t{0});
    auto emit = [&](int64_t minor, int64_t k0, int64_t k1, bool on) {
        // Steps k0 .. k1 - 1 at one minor coordinate.
        const int64_t m0 = majorSign > 0 ? majorStart + k0 : majorStart - (k1 - 1);
        // Rectangles are half-open and run upwards even when the line runs down. Steps 3 .. 5 from
        // 10 going backward are pixels 7, 6, 5, which gives m0 = 5 and m1 = 8.
        const int64_t m1 = majorSign > 0 ? majorStart + k1 : majorStart - k0 + 1;
        const auto mn = static_cast<int>(minor);
        if (xMajor) sink(Rect{static_cast<int>(m0), mn, static_cast<int>(m1), mn + 1}, on);
        else sink(Rect{mn, static_cast<int>(m0), mn + 1, static_cast<int>(m1)}, on);
    };
    for (int64_t j = jLo; j <= jHi; ++j) {
        const int64_t k0 = std::max(kLo, firstStep(j));
        const int64_t k1 = std::min(kHi, firstStep(j + 1));
        if (k0 >= k1) continue;
        const int64_t minor = minorStart + minorSign * j;
        if (period == 0) {
            emit(minor, k0, k1, true);
            continue;
        }
        // Split the run where the pattern changes; entries of 0 take no step.
        uint64_t at = (startPhase + static_cast<uint64_t>(k0)) % period;
        // Because `at` is below the period, this search ends inside the pattern, on an entry with
        // at least one step left. That keeps `take` above 0 and the loop below moving.
        size_t entry = 0;
        while (at >= pattern[entry]) at -= pattern[entry++];
        int64_t k = k0;
        while (k < k1) {
            const int64_t take = std::min<int64_t>(k1 - k, static_cast<int64_t>(pattern[entry] - at));
            emit(minor, k, k + take, entry % 2 == 0);
            k += take;
            at = 0;
            // Skipping zero entries cannot go round forever, as the period is known not to be 0
            // here.
            entry = (entry + 1) % pattern.size();
            while (pattern[entry] == 0) entry = (entry + 1) % pattern.size();
        }
    }
}

namespace {

// Liang-Barsky: the parameter range of a + t (b - a) inside the box, false when none.
bool ClipSegment(Vec2 a, Vec2 b, const BoxD& box, double& t0, double& t1) {
    t0 = 0;
    t1 = 1;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double lo[2] = {box.left - a.x, box.top - a.y};
    const double hi[2] = {box.right - a.x, box.bottom - a.y};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0) {
            // The segment runs parallel to this pair of edges, so no division is possible. The box
            // is closed: a segment lying exactly on an edge still counts as inside.
            if (lo[axis] > 0 || hi[axis] < 0) return false;
            continue;
        }
        double ta = lo[axis] / d[axis];
        double tb = hi[axis] / d[axis];
        // Going in the negative direction the far edge is met first, so the two parameters are put
        // in order. From x = -5 to 15 in a box of 0 .. 10 they are 0.25 and 0.75.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

// At t = 1 rounding can miss `b` by a little, which is why callers use `b` itself when a segment
// is not cut at its end.
Vec2 Lerp(Vec2 a, Vec2 b, double t) { return Vec2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

bool Same(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// Segments with more dashes than this are stroked whole: the work stays bounded whatever the input.
constexpr double kMaxDashesPerSegment = 65536;

// Hands each visible "on" stretch to `sink` and returns whether the pattern is on after the last
// point. The span points into a buffer that is cleared right after the call, so a sink must copy
// what it wants to keep.
bool ForEachDash(std::span<const Vec2> points, std::span<const double> pattern, const BoxD& box,
                 const std::function<void(std::span<const Vec2> piece)>& sink) {
    double period = 0;
    for (double d : pattern) period += d;
    // Written as a negated comparison so that a NaN sum also counts as solid. Periods under 2 are
    // drawn solid too, which leaves a positive period for the fmod below.
    const bool solid = pattern.empty() || !(period >= 2.0);

    std::vector<Vec2> current;
    // A piece of one point has no extent and is dropped.
    auto endPiece = [&] {
        if (current.size() >= 2) sink(current);
        current.clear();
    };
    // Position in the pattern: entry index and the length left of it.
    size_t entry = 0;
    double left = solid ? 0 : pattern[0];
    auto advance = [&](double length) {
        if (solid || length <= 0) return;
        // Whole periods change nothing, so a long stretch outside the box costs one trip round the
        // pattern at most. With {18, 6} and 10 left of the first entry, advancing 30 becomes 6 and
        // leaves 4.
        length = std::fmod(length, period);
        while (length > 0) {
            if (length < left) {
                left -= length;
                return;
            }
            length -= left;
            entry = (entry + 1) % pattern.size();
            left = pattern[entry];
        }
    };
    auto on = [&] { return solid || entry % 2 == 0; };

    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const Vec2 a = points[i];
        const Vec2 b = points[i + 1];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (!(length > 0) || !std::isfinite(length)) continue;
        // Most segments lie inside the box, where clipping would give 0 and 1.
        const bool inside = box.Contains(a) && box.Contains(b);
        double t0 = 0, t1 = 1;
        if (!inside && !ClipSegment(a, b, box, t0, t1)) {
            endPiece();
            advance(length);
            continue;
        }
        // The line enters the box part way along. The hidden part is not drawn but still uses up
        // the pattern, so dashes keep their places when the box changes.
        if (t0 > 0) {
            endPiece();
            advance(length * t0);
        }
        // Walk the visible part in absolute lengths, which stay small whatever the segment's size.
        const Vec2 from = Lerp(a, b, t0);
        const Vec2 to = t1 < 1 ? Lerp(a, b, t1) : b;
        const double visible = inside ? length : std::hypot(to.x - from.x, to.y - from.y);
        auto at = [&](double s) { return visible > 0 ? Lerp(from, to, s / visible) : from; };
        double s = 0;
        if (!solid && visible > kMaxDashesPerSegment * period) {
            // More dashes than any picture can show apart: one stroke, the pattern carried on.
            if (current.empty()) current.push_back(from);
            current.push_back(to);
            advance(visible);
        } else {
            // When a dash runs on from the previous segment, its last point is already this
            // vertex; only a new dash needs a starting point.
            if (on() && current.empty()) current.push_back(from);
            // Each round consumes one entry, or the rest of the segment if the entry outlasts it.
            // With {3, 3} and a length of 10 this gives the dashes 0 .. 3 and 6 .. 9, and leaves 2
            // of the gap for the next segment.
            while (true) {
                const double room = visible - s;
                if (solid || room < left) {
                    advance(room);
                    if (on()) current.push_back(to);
                    break;
                }
                s += left;
                const bool wasOn = on();
                entry = (entry + 1) % pattern.size();
                left = pattern[entry];
                // The boundary point serves both cases: it closes the dash that was on, or opens
                // the one that follows a gap.
                current.push_back(at(s));
                if (wasOn) endPiece();
            }
        }
        // The hidden tail is treated like the hidden head: the piece ends at the edge and the
        // pattern moves on by what is left.
        if (t1 < 1) {
            endPiece();
            advance(length * (1 - t1));
        }
    }
    endPiece();
    return on();
}

DashedPath DashPolyline(std::span<const Vec2> points, std::span<const double> pattern, const BoxD& box) {
    DashedPath result;
    // Each piece is copied, since ForEachDash reuses its buffer.
    result.endOn = ForEachDash(points, pattern, box, [&](std::span<const Vec2> piece) {
        result.pieces.emplace_back(piece.begin(), piece.end());
    });
    return result;
}

// Shortens each stretch of successive points on one line to at most five, its start included,
// still covering the same extent even where the line doubles back. The arithmetic is exact, so
// nearly straight stretches stay as they are.
std::vector<Point> FoldCollinear(std::span<const Point> points) {
    using Wide = __int128;
    std::vector<Point> out;
    if (points.empty()) return out;
    out.push_back(points[0]);
    // The open stretch starts at `start` along `dir`; `lo` and `hi` are its extremes along dir
    // (projections tLo <= 0 < tHi), `end` its last point, reached going forward or backward.
    bool open = false, forward = true;
    Point start{}, lo{}, hi{}, end = points[0];
    int64_t dirX = 0, dirY = 0;
    Wide tLo = 0, tHi = 0, tEnd = 0;
    // The scaled projection of a point on the stretch. Differences take up to 33 bits each, so the
    // products need the wide type.
    auto along = [&](Point p) { return Wide{int64_t{p.x} - start.x} * dirX + Wide{int64_t{p.y} - start.y} * dirY; };
    auto push = [&](Point p) {
        if (!(out.back() == p)) out.push_back(p);
    };
    // The stretch again with the points it covers, its first direction and the direction in which
    // it reaches its end, so that the joins with the segments before and after it stay the same.
    auto close = [&] {
        if (!open) return;
        // Along one axis, 0, 10, 4 stays as it is; 0, 10, 4, 7 becomes 0, 10, 0, 7, so that the
        // end is still reached going forward; 0, 10, -5, 5, 2 becomes 0, 10, -5, 10, 2, so that it
        // is still reached going backward.
        push(hi);
        if (forward) {
            if (tLo < 0 || tEnd < tHi) push(lo);
        } else if (tLo < 0 && tLo < tEnd) {
            push(lo);
            push(hi);
        }
        push(end);
    };
    for (size_t i = 1; i < points.size(); ++i) {
        const Point p = points[i];
        // Repeated points are skipped, so the direction of a new stretch is never zero and tHi
        // starts above 0.
        if (p == end) continue;
        const int64_t ex = int64_t{p.x} - end.x, ey = int64_t{p.y} - end.y;
        if (open && Wide{dirX} * ey - Wide{dirY} * ex == 0) {
            const Wide t = along(p);
            forward = t > tEnd;
            if (t > tHi) tHi = t, hi = p;
            if (t < tLo) tLo = t, lo = p;
            tEnd = t;
            end = p;
            continue;
        }
        // The old stretch must be written out before its variables are overwritten. Its end was
        // pushed last and becomes the start of the new one.
        close();
        open = true;
        forward = true;
        start = end;
        dirX = ex;
        dirY = ey;
        lo = start;
        hi = p;
        tLo = 0;
        tHi = tEnd = along(p);
        end = p;
    }
    close();
    return out;
}

// Removes needless points on vertical and horizontal lines only. Unlike FoldCollinear it also
// drops a point where the outline turns back: (0,0), (10,0), (4,0) becomes (0,0), (4,0), and the
// reach to 10 is gone. The first and last points are not compared across the closing edge.
std::vector<Point> FoldAxisRuns(std::span<const Point> outline) {
    std::vector<Point> out;
    out.reserve(std::min<size_t>(outline.size(), 4096));
    for (const Point& p : outline) {
        if (out.empty()) {
            out.push_back(p);
            continue;
        }
        // The last point is dropped when it lies between its neighbours on one vertical or
        // horizontal line, whichever way the outline runs along it.
        while (out.size() >= 2) {
            const Point a = out[out.size() - 2], b = out.back();
            const bool vertical = a.x == b.x && b.x == p.x;
            const bool horizontal = a.y == b.y && b.y == p.y;
            if (!vertical && !horizontal) break;
            // Dropping a point gives `p` a new neighbour, which may now be redundant too, hence
            // the loop. It can also leave `p` equal to the last point, which is checked after it.
            out.pop_back();
        }
        if (out.back() == p) continue;
        out.push_back(p);
    }
    return out;
}

// Cuts the line to the box without dashing it. A line from x = -10 to 10 entering the box at 0
// gives a piece with `start` 10, while `length` counts all 20, hidden parts included.
ClippedPolyline ClipPolyline(std::span<const Vec2> points, const BoxD& box) {
    ClippedPolyline result;
    ClippedPolyline::Piece current;
    auto endPiece = [&] {
        if (current.points.size() >= 2) result.pieces.push_back(std::move(current));
        // A moved-from piece has no dependable contents, so it is replaced before reuse.
        current = ClippedPolyline::Piece{};
    };
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const Vec2 a = points[i];
        const Vec2 b = points[i + 1];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (!(length > 0) || !std::isfinite(length)) continue;
        double t0, t1;
        if (ClipSegment(a, b, box, t0, t1)) {
            if (t0 > 0) endPiece();
            if (current.points.empty()) {
                current.points.push_back(Lerp(a, b, t0));
                current.start = result.length + length * t0;
            }
            current.points.push_back(t1 < 1 ? Lerp(a, b, t1) : b);
            if (t1 < 1) endPiece();
        } else {
            endPiece();
        }
        result.length += length;
    }
    endPiece();
    return result;
}

// Breaks long pieces into parts of roughly `maxDashes` dashes. Cuts fall in the middle of gaps,
// where no dash is split, and each part records its own `start` so its pattern carries on
// unchanged. `dashes` must be empty or hold at least one gap.
ClippedPolyline SplitInGaps(const ClippedPolyline& line, std::span<const double> dashes, double maxDashes) {
    if (dashes.empty()) return line;
    double period = 0;
    for (double d : dashes) period += d;
    // The middles of the gaps within one period.
    std::vector<double> middles;
    double entryStart = 0;
    for (size_t i = 0; i < dashes.size(); entryStart += dashes[i], ++i)
        if (i % 2 == 1) middles.push_back(entryStart + dashes[i] / 2);
    // The first middle of a gap at or after `at`. With {18, 6} the middles are 21, 45, 69 and so
    // on, so 22 gives 45: the one in its own period has passed, which is why two periods are
    // tried.
    auto gapFrom = [&](double at) {
        const double base = std::floor(at / period) * period;
        for (double round : {base, base + period})
            for (double m : middles)
                if (round + m >= at) return round + m;
        return base + 2 * period + middles.front();
    };
    // The number of gaps per period equals the number of dashes. {9, 6, 3, 6} has two in a period
    // of 24, so a limit of 100 dashes allows a length of 1200; at least one period is always
    // allowed.
    const double maxLength = std::max(maxDashes / static_cast<double>(middles.size()), 1.0) * period;
    ClippedPolyline out;
    out.length = line.length;
    for (const ClippedPolyline::Piece& piece : line.pieces) {
        const std::vector<Vec2>& p = piece.points;
        ClippedPolyline::Piece current{{p[0]}, piece.start};
        double along = piece.start;  // at p[i]
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            const double length = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
            double from = along;  // the part of the segment not yet cut
            while (along + length - current.start > maxLength) {
                // The cut may lie a little past maxLength, as it waits for a gap. Starting no
                // earlier than `from` keeps it on this segment; if the gap lies beyond the
                // segment's end, the next segment looks again.
                const double cut = gapFrom(std::max(current.start + maxLength, from));
                if (!(cut < along + length)) break;
                const Vec2 at = Lerp(p[i], p[i + 1], (cut - along) / length);
                if (!Same(current.points.back(), at)) current.points.push_back(at);
                if (current.points.size() >= 2) out.pieces.push_back(std::move(current));
                current = ClippedPolyline::Piece{{at}, cut};
                from = cut;
            }
            if (!Same(current.points.back(), p[i + 1])) current.points.push_back(p[i + 1]);
            along += length;
        }
        if (current.points.size() >= 2) out.pieces.push_back(std::move(current));
    }
    return out;
}

namespace {

// The same test as in ForEachDash; the two must agree, or a pattern would be solid on one path and
// dashed on the other.
bool SolidPattern(std::span<const double> pattern) {
    double period = 0;
    for (double d : pattern) period += d;
    return pattern.empty() || !(period >= 2.0);
}

}  // namespace

// An odd pattern is written twice so that even entries are on and odd ones off across the wrap:
// {5, 2, 3} becomes {5, 2, 3, 5, 2, 3}.
std::vector<double> DashesForSurface(std::span<const double> pattern) {
    if (SolidPattern(pattern)) return {};
    std::vector<double> dashes(pattern.begin(), pattern.end());
    if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), pattern.begin(), pattern.end());
    return dashes;
}

// An entry's end belongs to the next entry. With {18, 6}, a length of 20 leaves 2 in the gap and
// gives false, as does exactly 18. Negative lengths count as 0.
bool DashOnAt(std::span<const double> pattern, double length) {
    const std::vector<double> dashes = DashesForSurface(pattern);
    double period = 0;
    for (double d : dashes) period += d;
    if (dashes.empty()) return true;
    double at = std::fmod(std::max(length, 0.0), period);
    for (size_t i = 0; i < dashes.size(); ++i) {
        if (at < dashes[i]) return i % 2 == 0;
        at -= dashes[i];
    }
    return true;
}

namespace {

double Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
Vec2 Minus(Vec2 a, Vec2 b) { return Vec2{a.x - b.x, a.y - b.y}; }
double Distance(Vec2 a, Vec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The "on" parts of the segment from `a` to `b`, entered `start` along the line, as intervals of
// t along `direction` (a unit vector) from `origin`. False when that would pass `budget` intervals.
bool DashIntervals(Vec2 a, Vec2 b, double start, std::span<const double> dashes, Vec2 origin, Vec2 direction,
                   size_t budget, std::vector<std::pair<double, double>>& out) {
    const double length = Distance(a, b);
    const double ta = Dot(Minus(a, origin), direction);
    // A pass running against `direction` has its distances subtracted. With {18, 6}, a pass from t
    // = 30 back to 0 entered at 20 along the line starts 2 into a gap and yields (8, 26) and (0,
    // 2).
    const double sign = Dot(Minus(b, a), direction) < 0 ? -1 : 1;
    auto add = [&](double from, double to) {
        const double t0 = ta + sign * from, t1 = ta + sign * to;
        out.emplace_back(std::min(t0, t1), std::max(t0, t1));
        return out.size() <= budget;
    };
    if (dashes.empty()) return add(0, length);
    double period = 0;
    for (double d : dashes) period += d;
    size_t entry = 0;
    double at = std::fmod(start, period);
    while (entry + 1 < dashes.size() && at >= dashes[entry]) at -= dashes[entry++];
    double left = dashes[entry] - at, s = 0;
    while (s < length) {
        const double step = std::min(left, length - s);
        if (entry % 2 == 0 && step > 0 && !add(s, s + step)) return false;
        s += step;
        entry = (entry + 1) % dashes.size();
        left = dashes[entry];
    }
    return true;
}

// Folds the inner passes of the run of collinear segments p[first] .. p[last] into solid
// segments on `out`; false, leaving `out` as it was, when their dashes are too many to gather.
bool FoldRun(std::span<const Vec2> p, size_t first, size_t last, double start, std::span<const double> dashes,
             std::vector<std::pair<Vec2, Vec2>>& out) {
    // The caller passes only runs that turn back, which needs a first segment of nonzero length,
    // so the division by `unit` is sound.
    const Vec2 origin = p[first];
    const double unit = Distance(p[first], p[first + 1]);
    const Vec2 direction{(p[first + 1].x - origin.x) / unit, (p[first + 1].y - origin.y) / unit};
    // Linear in the samples whatever the pattern: a run gets at most this many dashes a pass.
    const size_t budget = 64 * (last - first) + 4096;
    std::vector<std::pair<double, double>> intervals;
    double along = start + Distance(p[first], p[first + 1]);
    // The first and last segments of the run are left out, since the caller keeps those as dashed
    // pieces.
    for (size_t i = first + 1; i + 1 < last; ++i) {
        if (!DashIntervals(p[i], p[i + 1], along, dashes, origin, direction, budget, intervals)) return false;
        along += Distance(p[i], p[i + 1]);
    }
    // Inner passes that all fall in gaps leave nothing to draw.
    if (intervals.empty()) return true;
    std::sort(intervals.begin(), intervals.end());
    auto at = [&](double t) { return Vec2{origin.x + direction.x * t, origin.y + direction.y * t}; };
    double from = intervals.front().first, to = intervals.front().second;
    // In order of their lower ends, overlapping or touching intervals merge: (0, 2), (8, 26), (20,
    // 40) become (0, 2) and (8, 40).
    for (const auto& [lo, hi] : intervals) {
        if (lo > to) {
            out.emplace_back(at(from), at(to));
            from = lo;
        }
        to = std::max(to, hi);
    }
    out.emplace_back(at(from), at(to));
    return true;
}

}  // namespace

// Where a line runs back and forth over itself, replaces the middle passes with the union of their
// dashes in `solid`, to be drawn without a pattern. The first and last passes stay in `dashed`, so
// the joins with the rest of the line remain.
FoldedLine FoldRetraces(const ClippedPolyline& line, std::span<const double> dashes) {
    FoldedLine folded;
    folded.dashed.length = line.length;
    for (const ClippedPolyline::Piece& piece : line.pieces) {
        const std::vector<Vec2>& p = piece.points;
        ClippedPolyline::Piece current{{}, piece.start};
        double along = piece.start;  // at p[i]
        size_t i = 0;
        while (i < p.size()) {
            // The run from i: segments on the line of the first, at least one of them turning back.
            size_t last = i + 1;
            bool turnsBack = false;
            if (last < p.size()) {
                const Vec2 run = Minus(p[i + 1], p[i]);
                while (last + 1 < p.size() && Cross(run, Minus(p[last + 1], p[last])) == 0) {
                    turnsBack = turnsBack || Dot(run, Minus(p[last + 1], p[last])) < 0;
                    ++last;
                }
            }
            // Keep the first pass on the line and start a new piece with the last one.
            if (last - i >= 4 && last < p.size() && turnsBack && FoldRun(p, i, last, along, dashes, folded.solid)) {
                current.points.push_back(p[i]);
                current.points.push_back(p[i + 1]);
                folded.dashed.pieces.push_back(std::move(current));
                // Advances to p[last - 1], skipping the folded passes but counting their length,
                // so the last pass starts at its true place in the pattern.
                for (size_t k = i; k + 1 < last; ++k) along += Distance(p[k], p[k + 1]);
                current = ClippedPolyline::Piece{{}, along};
                // The last pass is looked at again as an ordinary segment and may open another
                // run.
                i = last - 1;
                continue;
            }
            current.points.push_back(p[i]);
            if (i + 1 < p.size()) along += Distance(p[i], p[i + 1]);
            ++i;
        }
        if (current.points.size() >= 2) folded.dashed.pieces.push_back(std::move(current));
    }
    return folded;
}

// Reports the dashes as points: `start` true begins a new one, false continues it. {3, 3} over a
// length of 10 gives 0 (start), 3, 6 (start), 9. Each piece finds its place in the pattern from
// its own `start`.
void WalkSurfaceDashes(const ClippedPolyline& line, std::span<const double> dashes,
                       const std::function<void(Vec2, bool start)>& sink) {
    double period = 0;
    for (double d : dashes) period += d;
    for (const ClippedPolyline::Piece& piece : line.pieces) {
        const std::vector<Vec2>& p = piece.points;
        if (dashes.empty()) {
            for (size_t i = 0; i < p.size(); ++i) sink(p[i], i == 0);
            continue;
        }
        size_t entry = 0;
        double at = std::fmod(piece.start, period);
        while (entry + 1 < dashes.size() && at >= dashes[entry]) at -= dashes[entry++];
        double left = dashes[entry] - at;
        if (entry % 2 == 0) sink(p[0], true);
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            const Vec2 a = p[i], b = p[i + 1];
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            double s = 0;
            // An entry ends where the next begins, as DashPolyline ends it.
            while (length - s >= left) {
                s += left;
                entry = (entry + 1) % dashes.size();
                left = dashes[entry];
                // If the entry just begun is on, this point opens a dash; otherwise it is the end
                // of the one before.
                sink(Lerp(a, b, s / length), entry % 2 == 0);
            }
            left -= length - s;
            if (entry % 2 == 0) sink(b, false);
        }
    }
}

double SurfaceDashCount(const ClippedPolyline& line, std::span<const double> dashes) {
    double period = 0;
    for (double d : dashes) period += d;
    double count = 0;
    for (const ClippedPolyline::Piece& piece : line.pieces) {
        if (dashes.empty()) {
            count += 1;
            continue;
        }
        double length = 0;
        for (size_t i = 0; i + 1 < piece.points.size(); ++i)
            length += std::hypot(piece.points[i + 1].x - piece.points[i].x, piece.points[i + 1].y - piece.points[i].y);
        // An estimate on the high side: the 2 extra periods allow for a piece that begins and ends
        // inside one. A length of 100 with {18, 6} counts 100 / 24 + 2, about 6.2.
        count += (length / period + 2) * static_cast<double>(dashes.size() / 2);
    }
    return count;
}

// Gives the control points of a curve through all of `p`: one start, then three per segment. The
// handles on both sides of an inner point lie along the line between its neighbours, so the curve
// has no corner there; an end point stands in for its own absent neighbour.
std::vector<Vec2> CardinalBezier(std::span<const Vec2> p, double tension) {
    std::vector<Vec2> out;
    const size_t n = p.size();
    if (n < 2) return out;
    const double k = tension / 3.0;
    out.push_back(p[0]);
    for (size_t i = 0; i + 1 < n; ++i) {
        const Vec2 prev = p[i == 0 ? 0 : i - 1];
        const Vec2 next2 = p[i + 2 < n ? i + 2 : n - 1];
        const Vec2 a = p[i];
        const Vec2 b = p[i + 1];
        // With a tension of 0.5 and points at 0, 6 and 12, k is 1/6 and the first segment's
        // handles are 0 + 6/6 = 1 and 6 - 12/6 = 4.
        out.push_back(Vec2{a.x + k * (b.x - prev.x), a.y + k * (b.y - prev.y)});
        out.push_back(Vec2{b.x - k * (next2.x - a.x), b.y - k * (next2.y - a.y)});
        out.push_back(b);
    }
    return out;
}

std::vector<Vec2> FlattenBezier(std::span<const Vec2> c) {
    std::vector<Vec2> out;
    if (c.empty()) return out;
    out.push_back(c[0]);
    // Successive curves share an end point, so the index moves by 3; leftover points that do not
    // complete a curve are ignored.
    for (size_t i = 0; i + 3 < c.size(); i += 3) {
        const Vec2 p0 = c[i], p1 = c[i + 1], p2 = c[i + 2], p3 = c[i + 3];
        const double span = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                            std::hypot(p3.x - p2.x, p3.y - p2.y);
        // About one point per two pixels of control polygon, capped so a huge curve stays cheap.
        const int steps = static_cast<int>(std::clamp(std::isfinite(span) ? span / 2.0 : 1.0, 1.0, 256.0));
        // Starts at 1 because the curve's first point is already there. A control polygon 40 long
        // gives 20 steps; a non-finite one gives a single step.
        for (int s = 1; s <= steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            const double u = 1 - t;
            const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            out.push_back(Vec2{w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
        }
    }
    return out;
}

}  // namespace platform
