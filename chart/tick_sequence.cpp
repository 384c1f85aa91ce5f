#include "chart/tick_sequence.h"

#include <cfloat>
#include <cmath>

namespace {

// Both normal, finite and of one sign and binary exponent: one spacing of doubles holds for both.
bool SameBinade(double a, double b) {
    if (!(std::fabs(a) >= DBL_MIN && std::fabs(b) >= DBL_MIN) || !std::isfinite(a) || !std::isfinite(b)) return false;
    if ((a > 0) != (b > 0)) return false;
    int ea = 0, eb = 0;
    std::frexp(a, &ea);
    std::frexp(b, &eb);
    return ea == eb;
}

}  // namespace

TickSequence::TickSequence(double first, double last, double step) : m_first(first), m_step(step), m_size(0) {
    const double end = last + step / 2.0;
    if (!(first < end)) return;
    if (!(step > 0.0)) {
        m_size = 1;
        return;
    }
    m_size = CountValues(end);
}

double TickSequence::Advance(double v, uint64_t n) const {
    uint64_t moved = 0;
    return Walk(v, n, moved);
}

double TickSequence::Walk(double v, uint64_t n, uint64_t& moved) const {
    const double s = m_step;
    uint64_t done = 0;
    while (done < n) {
        const double v1 = v + s;
        if (!(v1 > v)) break;
        if (n - done > 2 && SameBinade(v, v1)) {
            const double v2 = v1 + s;
            if (v2 > v1 && SameBinade(v1, v2)) {
                // Within one binade every sum rounds to the same spacing, so from v1 on each
                // addition moves by the same amount d (a sum halfway between two doubles goes to
                // the even one, and v1 already is even). The jump stops while every sum still
                // lies in the binade: below 2^e for positive values, at most -2^(e-1) for negative
                // ones. `room` is computed within a quarter of d, hence one step of margin.
                const double d = v2 - v1;
                int e = 0;
                std::frexp(v2, &e);
                const double bound = v2 > 0 ? std::ldexp(1.0, e) : -std::ldexp(1.0, e - 1);
                const double room = (bound - v2) - s;
                const double fit = std::floor(room / d) - 1.0;
                const uint64_t left = n - done - 2;
                uint64_t m = 0;
                if (fit > 0) m = fit >= static_cast<double>(left) ? left : static_cast<uint64_t>(fit);
                v = v2 + static_cast<double>(m) * d;
                done += 2 + m;
                continue;
            }
        }
        v = v1;
        ++done;
    }
    moved = done;
    return v;
}

uint64_t TickSequence::CountValues(double end) const {
    // The values rise until a sum stops moving; the count is the index of the first value not
    // below `end`, found by doubling and then halving the distance.
    uint64_t below = 0;
    uint64_t notBelow = 0;
    for (uint64_t n = 1;; n = n > UINT64_MAX / 2 ? UINT64_MAX : n * 2) {
        uint64_t moved = 0;
        const double v = Walk(m_first, n, moved);
        if (moved < n) {
            // Every later value repeats this one.
            if (v < end) return moved + 1;
            notBelow = moved;
            break;
        }
        if (!(v < end)) {
            notBelow = n;
            break;
        }
        below = n;
        if (n == UINT64_MAX) return n;
    }
    while (notBelow - below > 1) {
        const uint64_t mid = below + (notBelow - below) / 2;
        if (Advance(m_first, mid) < end) below = mid;
        else notBelow = mid;
    }
    return notBelow;
}
