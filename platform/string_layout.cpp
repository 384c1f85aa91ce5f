/*
 * Splits a string into lines, measures each through the caller's callback and positions them in
 * the layout rectangle. The block of lines is placed vertically as a whole, while each line is
 * aligned horizontally by its own width. The resulting lines are views into the caller's text,
 * which must outlive them.
 */
#include "platform/string_layout.h"

#include <algorithm>

namespace platform {

namespace {

// With an extent of 100 and a size of 40, Center starts at origin + 30 and Far at origin + 60. A
// size above the extent gives a start before the origin.
double Place(StringAlignment alignment, double origin, double extent, double size) {
    switch (alignment) {
        case StringAlignment::Center: return extent > 0 ? origin + (extent - size) / 2 : origin - size / 2;
        case StringAlignment::Far: return extent > 0 ? origin + extent - size : origin - size;
        case StringAlignment::Near: break;
    }
    return origin;
}

}  // namespace

StringLayout LayoutString(std::u16string_view text, const RectF& layout, const StringFormat& format,
                          int cellHeight, const std::function<int(std::u16string_view)>& lineWidth) {
    std::vector<StringLine> lines;
    size_t start = 0;
    // Runs one step past the end so that the last line is closed too: empty text yields one empty
    // line, and a trailing LF adds one.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n') {
            std::u16string_view line = text.substr(start, i - start);
            if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
            lines.push_back(StringLine{line, 0, 0, lineWidth(line)});
            start = i + 1;
        }
    }
    size_t shown = lines.size();
    if ((format.formatFlags & StringFormatFlagsLineLimit) && layout.Height > 0 && cellHeight > 0) {
        // Compared as doubles: a huge layout height must not reach an undefined conversion.
        const double fitting = static_cast<double>(layout.Height) / cellHeight;
        // The cast drops the fraction, so only whole lines count: height 50 with cells of 20 shows
        // 2.
        if (fitting < static_cast<double>(shown)) shown = static_cast<size_t>(fitting);
    }
    int widest = 0;
    for (const auto& line : lines) widest = std::max(widest, line.width);
    // Counts the lines the limit leaves out as well, so the limit does not move the block.
    const double blockHeight = static_cast<double>(cellHeight) * static_cast<double>(lines.size());
    const double top = Place(format.lineAlignment, layout.Y, layout.Height, blockHeight);
    const double left = Place(format.alignment, layout.X, layout.Width, widest);

    StringLayout result;
    result.box = RectF{static_cast<float>(left), static_cast<float>(top), static_cast<float>(widest),
                       static_cast<float>(blockHeight)};
    for (size_t i = 0; i < shown; ++i) {
        StringLine line = lines[i];
        line.x = Place(format.alignment, layout.X, layout.Width, line.width);
        line.y = top + static_cast<double>(cellHeight) * static_cast<double>(i);
        result.lines.push_back(line);
    }
    return result;
}

}  // namespace platform
