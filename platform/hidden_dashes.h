// Which dashes of one wide stroke on a picture drawn without antialiasing cannot change a pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/geometry.h"
#include "platform/line_geometry.h"

namespace platform {

// A stroke without antialiasing sets the pixels whose centres lie where the winding number of its
// outline is not zero. Every dash winds the same way, so that region is the union of the dashes'
// outlines, and the pixel squares that lie wholly inside a dash's outline with room to spare are
// set whatever else the stroke holds. Those covered pixels are painted directly, and a dash whose
// outline lies wholly on them is left out of the stroke: what it adds to the region lies inside
// squares that are painted anyway, so every pixel row crosses the rest of the outline at the same
// places outside them. A zig-zag of a million samples over a few thousand pixel columns keeps
// only the dashes along the edges of what it covers.
//
// Every dash of the stroke goes to Cover() before anything is asked; then Hidden() says whether a
// dash may be left out, and ForEachCoveredRun() gives the pixels to paint.
class HiddenDashes {
public:
    // `area`: the pixels that are tracked (a dash reaching beyond them is never hidden);
    // `halfWidth`: half the pen's width; `capReach` and `joinReach`: how far a dash's outline can
    // reach from its points at its ends and at a join; `capLength`: how far past its ends the
    // outline keeps its whole width (half the width for square caps, else 0).
    HiddenDashes(const Rect& area, double halfWidth, double capReach, double joinReach, double capLength);
    ~HiddenDashes();
    HiddenDashes(const HiddenDashes&) = delete;
    HiddenDashes& operator=(const HiddenDashes&) = delete;

    void Cover(std::span<const Vec2> dash);
    bool Hidden(std::span<const Vec2> dash);
    // Calls `paint` with each run of covered pixels of one column (right = left + 1).
    void ForEachCoveredRun(const std::function<void(const Rect&)>& paint);

private:
    struct Tile;
    Tile* TileAt(int column, int row, bool create);
    void CoverSegment(Vec2 a, Vec2 b, double before, double after);
    void MarkColumn(int x, int top, int bottom);  // rows top .. bottom - 1
    bool CoveredBox(int left, int top, int right, int bottom);
    void Seal();

    Rect m_area;
    double m_halfWidth, m_capReach, m_joinReach, m_capLength;
    int m_tilesAcross = 0, m_tilesDown = 0;
    std::vector<Tile*> m_grid;
    std::vector<std::unique_ptr<Tile>> m_tiles;
    bool m_sealed = false;
};

}  // namespace platform
