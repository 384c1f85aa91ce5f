#include "platform/line_geometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace platform {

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

namespace {

bool PatternOn(std::span<const uint32_t> pattern, uint64_t period, uint64_t position) {
    uint64_t at = position % period;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (at < pattern[i]) return i % 2 == 0;
        at -= pattern[i];
    }
    return true;
}

// Collects pixels into runs along the line's major axis.
class RunBuilder {
public:
    RunBuilder(bool horizontal, const std::function<void(const Rect&, bool)>& sink)
        : m_horizontal(horizontal), m_sink(sink) {}
    ~RunBuilder() { Flush(); }

    void Add(int64_t x, int64_t y, bool on) {
        const auto xi = static_cast<int>(x);
        const auto yi = static_cast<int>(y);
        if (m_open && on == m_on) {
            if (m_horizontal && yi == m_run.top && (xi == m_run.right || xi == m_run.left - 1)) {
                m_run.left = std::min(m_run.left, xi);
                m_run.right = std::max(m_run.right, xi + 1);
                return;
            }
            if (!m_horizontal && xi == m_run.left && (yi == m_run.bottom || yi == m_run.top - 1)) {
                m_run.top = std::min(m_run.top, yi);
                m_run.bottom = std::max(m_run.bottom, yi + 1);
                return;
            }
        }
        Flush();
        m_run = Rect{xi, yi, xi + 1, yi + 1};
        m_on = on;
        m_open = true;
    }

private:
    void Flush() {
        if (m_open) m_sink(m_run, m_on);
        m_open = false;
    }
    bool m_horizontal;
    const std::function<void(const Rect&, bool)>& m_sink;
    Rect m_run;
    bool m_on = true;
    bool m_open = false;
};

}  // namespace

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
    int64_t kHi = majorSign > 0 ? hi - majorStart : majorStart - lo + 1;
    kLo = std::max<int64_t>(kLo, 0);
    kHi = std::min<int64_t>(kHi, steps);

    const uint64_t period = std::accumulate(pattern.begin(), pattern.end(), uint64_t{0});
    if (minorLen == 0 && period == 0) {
        // A solid line along an axis is one run.
        if (kLo < kHi && minorStart >= minorLo && minorStart < minorHi) {
            const int64_t first = majorStart + majorSign * kLo, last = majorStart + majorSign * (kHi - 1);
            const auto from = static_cast<int>(std::min(first, last)), to = static_cast<int>(std::max(first, last) + 1);
            const auto at = static_cast<int>(minorStart);
            sink(xMajor ? Rect{from, at, to, at + 1} : Rect{at, from, at + 1, to}, true);
        }
    } else if (kLo < kHi) {
        RunBuilder runs(xMajor, sink);
        // Minor offset round(k * minorLen / majorLen), halves rounding toward the start:
        // floor((2 k minorLen + majorLen - 1) / (2 majorLen)), divided once and then stepped.
        const int64_t divisor = 2 * majorLen;
        const int64_t increment = 2 * minorLen;  // at most the divisor, so one carry a step
        const __int128 first = static_cast<__int128>(2) * kLo * minorLen + majorLen - 1;
        auto offset = static_cast<int64_t>(first / divisor);
        auto remainder = static_cast<int64_t>(first % divisor);
        for (int64_t k = kLo; k < kHi; ++k) {
            const int64_t minor = minorStart + minorSign * offset;
            remainder += increment;
            if (remainder >= divisor) {
                remainder -= divisor;
                ++offset;
            }
            if (minor < minorLo || minor >= minorHi) continue;
            const int64_t major = majorStart + majorSign * k;
            const bool on = period == 0 || PatternOn(pattern, period, phase + static_cast<uint64_t>(k));
            if (xMajor) runs.Add(major, minor, on);
            else runs.Add(minor, major, on);
        }
    }
    phase += static_cast<uint64_t>(steps);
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
            if (lo[axis] > 0 || hi[axis] < 0) return false;
            continue;
        }
        double ta = lo[axis] / d[axis];
        double tb = hi[axis] / d[axis];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

Vec2 Lerp(Vec2 a, Vec2 b, double t) { return Vec2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

}  // namespace

// Segments with more dashes than this are stroked whole: the work stays bounded whatever the input.
constexpr double kMaxDashesPerSegment = 65536;

DashedPath DashPolyline(std::span<const Vec2> points, std::span<const double> pattern, const BoxD& box) {
    DashedPath result;
    double period = 0;
    for (double d : pattern) period += d;
    const bool solid = pattern.empty() || !(period >= 2.0);

    std::vector<Vec2> current;
    auto endPiece = [&] {
        if (current.size() >= 2) result.pieces.push_back(std::move(current));
        current.clear();
    };
    // Position in the pattern: entry index and the length left of it.
    size_t entry = 0;
    double left = solid ? 0 : pattern[0];
    auto advance = [&](double length) {
        if (solid || length <= 0) return;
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
        double t0, t1;
        if (!ClipSegment(a, b, box, t0, t1)) {
            endPiece();
            advance(length);
            continue;
        }
        if (t0 > 0) {
            endPiece();
            advance(length * t0);
        }
        // Walk the visible part in absolute lengths, which stay small whatever the segment's size.
        const Vec2 from = Lerp(a, b, t0);
        const Vec2 to = t1 < 1 ? Lerp(a, b, t1) : b;
        const double visible = std::hypot(to.x - from.x, to.y - from.y);
        auto at = [&](double s) { return visible > 0 ? Lerp(from, to, s / visible) : from; };
        double s = 0;
        if (!solid && visible > kMaxDashesPerSegment * period) {
            // More dashes than any picture can show apart: one stroke, the pattern carried on.
            if (current.empty()) current.push_back(from);
            current.push_back(to);
            advance(visible);
        } else {
            if (on() && current.empty()) current.push_back(from);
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
                current.push_back(at(s));
                if (wasOn) endPiece();
            }
        }
        if (t1 < 1) {
            endPiece();
            advance(length * (1 - t1));
        }
    }
    endPiece();
    result.endOn = on();
    return result;
}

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
    for (size_t i = 0; i + 3 < c.size(); i += 3) {
        const Vec2 p0 = c[i], p1 = c[i + 1], p2 = c[i + 2], p3 = c[i + 3];
        const double span = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                            std::hypot(p3.x - p2.x, p3.y - p2.y);
        // About one point per two pixels of control polygon, capped so a huge curve stays cheap.
        const int steps = static_cast<int>(std::clamp(std::isfinite(span) ? span / 2.0 : 1.0, 1.0, 256.0));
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
