// The tick values of one axis: first, first + step, ... while below last + step / 2, each value
// the previous one plus the step, rounded as that addition rounds. A step far below a pixel
// makes millions of values; they are reached by jumps, not by doing every addition.
#pragma once

#include <cstdint>

class TickSequence {
public:
    TickSequence(double first, double last, double step);

    // The number of values. A sum that no longer moves ends the run after its value; a step that
    // is not positive yields the first value alone.
    uint64_t Size() const { return m_size; }
    double First() const { return m_first; }

    // The value `n` additions after `v`, for `v` a value of this sequence and `n` within it:
    // bit for bit what n additions give.
    double Advance(double v, uint64_t n) const;

private:
    // `v` after at most `n` additions; `moved` is the number made before a sum stopped moving.
    double Walk(double v, uint64_t n, uint64_t& moved) const;
    uint64_t CountValues(double end) const;

    double m_first;
    double m_step;
    uint64_t m_size;
};

// Consecutive tick values on one pixel: the first of them, its index, how many there are.
struct TickPixel {
    uint64_t index;
    double value;
    uint64_t count;
    int pixel;
};

// Visits each pixel that tick values land on, in the order of the values, with the run of values
// on it. `pixelOf` must be monotonic in the value (an axis mapping is), so a run is contiguous
// and found by a search rather than value by value.
template <class PixelOf, class Visit>
void ForEachTickPixel(const TickSequence& ticks, PixelOf&& pixelOf, Visit&& visit) {
    const uint64_t size = ticks.Size();
    uint64_t index = 0;
    double value = ticks.First();
    while (index < size) {
        const int pixel = pixelOf(value);
        const uint64_t left = size - index;
        // The run ends between `on` (the offset of a value on this pixel) and `off` (past it).
        uint64_t on = 0;
        uint64_t off = 1;
        while (off < left && pixelOf(ticks.Advance(value, off)) == pixel) {
            on = off;
            off = off > left / 2 ? left : off * 2;
        }
        while (off - on > 1) {
            const uint64_t mid = on + (off - on) / 2;
            if (pixelOf(ticks.Advance(value, mid)) == pixel) on = mid;
            else off = mid;
        }
        visit(TickPixel{index, value, off, pixel});
        index += off;
        if (index < size) value = ticks.Advance(value, off);
    }
}
