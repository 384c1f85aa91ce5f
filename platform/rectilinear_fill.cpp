#include "platform/rectilinear_fill.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

bool FillRectilinear(std::span<const Point> points, bool winding, const Rect& pictureClip,
                     const std::function<void(const Rect& box)>& sink) {
    const size_t n = points.size();
    if (n == 0) return true;
    Rect reach{points[0].x, points[0].y, points[0].x, points[0].y};
    for (size_t i = 0; i < n; ++i) {
        const Point a = points[i], b = points[(i + 1) % n];
        if (a.x != b.x && a.y != b.y) return false;
        reach.left = std::min(reach.left, a.x), reach.right = std::max(reach.right, a.x);
        reach.top = std::min(reach.top, a.y), reach.bottom = std::max(reach.bottom, a.y);
    }
    // Outside the polygon's box every winding number is 0, so the work stays within it: a small
    // figure on a huge picture costs its own rows and columns.
    const Rect clip{std::max(pictureClip.left, reach.left), std::max(pictureClip.top, reach.top),
                    std::min(pictureClip.right, reach.right), std::min(pictureClip.bottom, reach.bottom)};
    if (clip.right <= clip.left || clip.bottom <= clip.top) return true;

    // A vertical edge at x changes the winding number of every pixel from column x on (the sample
    // point of column x lies just right of it) over the rows it spans, y0 <= row < y1. Edges left
    // of the clip act on its first column; edges at or right of its end act on nothing in it.
    struct Change {
        int column;  // from clip.left
        int delta;
    };
    int lastColumn = clip.left;  // beyond the rightmost edge every winding number is 0 again
    auto forEachChange = [&](auto&& visit) {
        for (size_t i = 0; i < n; ++i) {
            const Point a = points[i], b = points[(i + 1) % n];
            if (a.x != b.x || a.y == b.y) continue;
            lastColumn = std::max(lastColumn, std::min(a.x, clip.right));
            if (a.x >= clip.right) continue;
            const int y0 = std::max(std::min(a.y, b.y), clip.top), y1 = std::min(std::max(a.y, b.y), clip.bottom);
            if (y0 >= y1) continue;
            const int column = std::max(a.x, clip.left) - clip.left;
            const int delta = b.y > a.y ? 1 : -1;
            visit(y0 - clip.top, Change{column, delta});
            if (y1 < clip.bottom) visit(y1 - clip.top, Change{column, -delta});
        }
    };

    // Grouped by row: counted in one pass over the edges, placed in a second, so that a polygon
    // of millions of edges needs one array of its changes and nothing more.
    const int rows = clip.bottom - clip.top;
    std::vector<uint32_t> start(static_cast<size_t>(rows) + 1, 0);
    forEachChange([&](int row, const Change&) { ++start[static_cast<size_t>(row) + 1]; });
    for (int r = 0; r < rows; ++r) start[r + 1] += start[r];
    if (start[static_cast<size_t>(rows)] == 0) return true;
    std::vector<Change> byRow(start[static_cast<size_t>(rows)]);
    {
        std::vector<uint32_t> next(start.begin(), start.end() - 1);
        forEachChange([&](int row, const Change& c) { byRow[next[static_cast<size_t>(row)]++] = c; });
    }

    // Between two rows with changes every row has the same pixels inside, so each band of rows is
    // scanned once across the columns the polygon can reach.
    const int columns = lastColumn - clip.left;
    std::vector<int32_t> deltas(static_cast<size_t>(columns) + 1, 0);
    for (int r = 0; r < rows;) {
        for (uint32_t i = start[r]; i < start[r + 1]; ++i) deltas[static_cast<size_t>(byRow[i].column)] += byRow[i].delta;
        int next = r + 1;
        while (next < rows && start[next] == start[next + 1]) ++next;
        const int top = clip.top + r, bottom = clip.top + next;
        int32_t count = 0;
        int spanStart = -1;
        for (int c = 0; c < columns; ++c) {
            count += deltas[static_cast<size_t>(c)];
            const bool inside = winding ? count != 0 : (count & 1) != 0;
            if (inside && spanStart < 0) spanStart = c;
            if (!inside && spanStart >= 0) {
                sink(Rect{clip.left + spanStart, top, clip.left + c, bottom});
                spanStart = -1;
            }
        }
        if (spanStart >= 0) sink(Rect{clip.left + spanStart, top, clip.left + columns, bottom});
        r = next;
    }
    return true;
}

}  // namespace platform
