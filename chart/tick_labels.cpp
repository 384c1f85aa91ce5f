#include "chart/tick_labels.h"

#include <algorithm>
#include <cstdint>

#include "platform/checked_int.h"

bool RectsOverlap(const platform::Rect& a, const platform::Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

platform::Rect Widened(const platform::Rect& r, int dx, int dy) {
    using platform::ClampToInt;
    return platform::Rect{ClampToInt(int64_t{r.left} - dx), ClampToInt(int64_t{r.top} - dy),
                          ClampToInt(int64_t{r.right} + dx), ClampToInt(int64_t{r.bottom} + dy)};
}

void AcceptTickLabel(std::vector<CTickLabel>& kept, const CTickLabel& candidate, const CTickLabel& first,
                     const CTickLabel& last, int dx, int dy) {
    const platform::Rect test = Widened(candidate.m_rc, dx, dy);
    if (!kept.empty() && RectsOverlap(test, kept.back().m_rc)) return;
    if (RectsOverlap(test, first.m_rc) || RectsOverlap(test, last.m_rc)) return;
    kept.push_back(candidate);
}
