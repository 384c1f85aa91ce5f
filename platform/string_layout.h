// Placement of the lines of a GDI+ string in its layout rectangle, shared by every target so that
// measuring and drawing agree.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/draw_types.h"

namespace platform {

struct StringLine {
    std::u16string_view text;
    double x = 0;  // left edge of the line's cell
    double y = 0;  // top edge of the line's cell
    int width = 0;
};

struct StringLayout {
    std::vector<StringLine> lines;  // the lines to draw (the line limit may leave some out)
    RectF box;                      // what all lines of the text cover
};

// Lines break at LF (a CR before it is dropped); no word wrapping. A layout width or height of 0
// is unbounded: alignment then centres on, or ends at, the layout origin.
StringLayout LayoutString(std::u16string_view text, const RectF& layout, const StringFormat& format,
                          int cellHeight, const std::function<int(std::u16string_view)>& lineWidth);

}  // namespace platform
