// Tick labels of one axis pass and the rule that thins them out where they would overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/geometry.h"

struct CTickLabel {
    platform::Rect m_rc;
    std::string m_strText;
};

// True when the two rectangles share interior pixels; touching edges do not count.
bool RectsOverlap(const platform::Rect& a, const platform::Rect& b);

// `r` grown by dx on the left and right and by dy at the top and bottom, saturated.
platform::Rect Widened(const platform::Rect& r, int dx, int dy);

// Whether `candidate`, widened by dx and dy, stays clear of the label kept last, `first` and
// `last`.
bool TickLabelFits(const std::vector<CTickLabel>& kept, const CTickLabel& candidate, const CTickLabel& first,
                   const CTickLabel& last, int dx, int dy);

// Appends `candidate` (not widened) to `kept` when it fits. `kept` starts with `first`; `last` is
// appended by the caller.
void AcceptTickLabel(std::vector<CTickLabel>& kept, const CTickLabel& candidate, const CTickLabel& first,
                     const CTickLabel& last, int dx, int dy);

// Offers the labels of `count` tick values on one pixel, `labelOf(i)` the i-th, as the loop over
// every value would, with work bounded per pixel. A kept label overlaps every later one on its
// pixel (unless its rectangle is empty), so one is kept at most. The first few are offered one by
// one; of a longer run, the last, and if it fits, the first that fits is found by halving: the
// loop's choice wherever label widths change one way along the run, as printed numbers grow wider
// away from zero. A format that drops trailing zeros ("%g") can print a narrower label amid wider
// ones; on a run that long, halving may keep a later label than the loop would.
template <class LabelOf>
void AcceptTickLabelsOnPixel(std::vector<CTickLabel>& kept, uint64_t count, LabelOf&& labelOf,
                             const CTickLabel& first, const CTickLabel& last, int dx, int dy) {
    constexpr uint64_t kOneByOne = 8;
    const auto fits = [&](const CTickLabel& c) { return TickLabelFits(kept, c, first, last, dx, dy); };
    for (uint64_t i = 0; i < count && i < kOneByOne; ++i) {
        CTickLabel candidate = labelOf(i);
        if (!fits(candidate)) continue;
        const bool empty = candidate.m_rc.left >= candidate.m_rc.right || candidate.m_rc.top >= candidate.m_rc.bottom;
        kept.push_back(std::move(candidate));
        // An empty rectangle overlaps nothing: the next label may be kept beside it.
        if (!empty) return;
    }
    if (count <= kOneByOne) return;
    CTickLabel found = labelOf(count - 1);
    if (!fits(found)) return;
    uint64_t no = kOneByOne - 1;
    uint64_t yes = count - 1;
    while (yes - no > 1) {
        const uint64_t mid = no + (yes - no) / 2;
        CTickLabel candidate = labelOf(mid);
        if (fits(candidate)) {
            yes = mid;
            found = std::move(candidate);
        } else {
            no = mid;
        }
    }
    kept.push_back(std::move(found));
}

// Sizes of the tick labels of one axis pass, in one font, each text measured once. A dense axis
// prints thousands of distinct numbers: once many distinct texts have come, and the font shows
// that its ten digits have one size (tabular figures, as chart faces have), texts that differ only
// in their digits share one measurement.
class TickLabelSizes {
public:
    using Measure = std::function<platform::Size(const std::string&)>;
    explicit TickLabelSizes(Measure measure) : m_measure(std::move(measure)) {}

    platform::Size operator()(const std::string& text);

private:
    enum class Digits { Unknown, OneSize, Various };
    bool DigitsHaveOneSize();

    Measure m_measure;
    Digits m_digits = Digits::Unknown;
    std::unordered_map<std::string, platform::Size> m_sizes;
};
