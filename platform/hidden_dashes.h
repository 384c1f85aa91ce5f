// Which dashes of one wide stroke on a picture drawn without antialiasing cannot change a pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/geometry.h"
#include "platform/line_geometry.h"

namespace platform {

// A stroke without antialiasing sets the pixels whose centres lie where the winding number of its
// outline is not zero. Every dash winds the same way, so that region is the union of the dashes'
// outlines, and a dash that lies wholly on pixels which other dashes of the stroke cover with room
// to spare adds nothing to it: every pixel row still crosses the outline at the same places, and
// leaving the dash out of the stroke leaves every pixel as it was. A zig-zag of a million samples
// over a few thousand pixel columns keeps only the dashes along the edges of what it covers.
//
// Every dash of the stroke goes to Cover() first, in order; then each goes, in the same order, to
// Hidden(), which says whether it may be left out. The dashes that Cover() found to cover pixels
// no other dash before them did are never hidden, so what hides the others is always drawn.
class HiddenDashes {
public:
    // `area`: the pixels that are tracked (a dash reaching beyond them is never hidden);
    // `halfWidth`: half the pen's width; `capReach` and `joinReach`: how far a dash's outline can
    // reach from its points at its ends and at a join.
    HiddenDashes(const Rect& area, double halfWidth, double capReach, double joinReach);
    ~HiddenDashes();
    HiddenDashes(const HiddenDashes&) = delete;
    HiddenDashes& operator=(const HiddenDashes&) = delete;

    void Cover(std::span<const Vec2> dash);
    bool Hidden(std::span<const Vec2> dash);

private:
    struct Tile;
    Tile* TileAt(int column, int row, bool create);
    bool CoverSegment(Vec2 a, Vec2 b);
    bool MarkColumn(int x, int top, int bottom);  // rows top .. bottom - 1; true when one was new
    bool CoveredBox(int left, int top, int right, int bottom);
    void Seal();

    Rect m_area;
    double m_halfWidth, m_capReach, m_joinReach;
    int m_tilesAcross = 0, m_tilesDown = 0;
    std::vector<Tile*> m_grid;
    std::vector<std::unique_ptr<Tile>> m_tiles;
    std::vector<uint64_t> m_needed;  // per dash in order: covers what no dash before it covered
    uint64_t m_covered = 0, m_asked = 0;
    bool m_sealed = false;
};

}  // namespace platform
