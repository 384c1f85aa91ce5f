// Tick labels of one axis pass and the rule that thins them out where they would overlap.
#pragma once

#include <string>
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

// Appends `candidate` (not widened) to `kept` unless, widened by dx and dy, it overlaps the label
// kept last, `first` or `last`. `kept` starts with `first`; `last` is appended by the caller.
void AcceptTickLabel(std::vector<CTickLabel>& kept, const CTickLabel& candidate, const CTickLabel& first,
                     const CTickLabel& last, int dx, int dy);
