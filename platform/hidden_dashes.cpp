#include "platform/hidden_dashes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Room to spare, in pixels: far more than Cairo's fixed-point rounding of points and outlines.
constexpr double kMargin = 1.0 / 16;
constexpr int kTileSide = 64;

int FloorToInt(double v) { return static_cast<int>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0)); }

}  // namespace

// A square of pixels, column by column: first a flag per pixel whether some dash covers it, at
// index row + 1; once sealed, the count of pixels not covered above each row.
struct HiddenDashes::Tile {
    uint8_t columns[kTileSide][kTileSide + 1] = {};
};

HiddenDashes::HiddenDashes(const Rect& area, double halfWidth, double capReach, double joinReach)
    : m_area(area), m_halfWidth(halfWidth), m_capReach(capReach), m_joinReach(joinReach) {
    if (m_area.right <= m_area.left || m_area.bottom <= m_area.top) m_area = Rect{};
    m_tilesAcross = static_cast<int>((int64_t{m_area.right} - m_area.left + kTileSide - 1) / kTileSide);
    m_tilesDown = static_cast<int>((int64_t{m_area.bottom} - m_area.top + kTileSide - 1) / kTileSide);
    m_grid.assign(static_cast<size_t>(m_tilesAcross) * static_cast<size_t>(m_tilesDown), nullptr);
}

HiddenDashes::~HiddenDashes() = default;

HiddenDashes::Tile* HiddenDashes::TileAt(int column, int row, bool create) {
    const size_t index = static_cast<size_t>((column - m_area.left) / kTileSide) * static_cast<size_t>(m_tilesDown) +
                         static_cast<size_t>((row - m_area.top) / kTileSide);
    Tile*& tile = m_grid[index];
    if (!tile && create) {
        m_tiles.push_back(std::make_unique<Tile>());
        tile = m_tiles.back().get();
    }
    return tile;
}

bool HiddenDashes::MarkColumn(int x, int top, int bottom) {
    bool added = false;
    for (int y = top; y < bottom;) {
        Tile* tile = TileAt(x, y, true);
        const int tileTop = m_area.top + (y - m_area.top) / kTileSide * kTileSide;
        const int end = std::min(bottom, tileTop + kTileSide);
        uint8_t* flags = tile->columns[(x - m_area.left) % kTileSide] + 1;
        for (; y < end; ++y) {
            added = added || flags[y - tileTop] == 0;
            flags[y - tileTop] = 1;
        }
    }
    return added;
}

// Marks the pixels that lie wholly inside the straight part of a segment's outline, the band of
// half the width on either side of it between its ends: Cairo's outline of a stroke holds that
// band whatever the caps and joins. A pixel square lies in the convex band when its four corners
// do, and the corners of the squares of one column give each bound of the band a bound on y.
bool HiddenDashes::CoverSegment(Vec2 a, Vec2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    const double half = m_halfWidth - kMargin;
    if (!(length > 2 * kMargin) || !(half > 0) || !std::isfinite(length)) return false;
    const double ux = dx / length, uy = dy / length;
    const double left = std::min(a.x, b.x) - half, right = std::max(a.x, b.x) + half;
    const int x0 = std::max(FloorToInt(left), m_area.left), x1 = std::min(FloorToInt(right) + 1, m_area.right);
    bool added = false;
    for (int x = x0; x < x1; ++x) {
        double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
        // lo <= cx * (corner.x - a.x) + cy * (corner.y - a.y) <= hi for the corners of the square
        // [x, x + 1] x [y, y + 1].
        auto bound = [&](double cx, double cy, double lo, double hi) {
            const double across = cx * (x - a.x);
            const double least = across + std::min(0.0, cx), most = across + std::max(0.0, cx);
            if (cy == 0) {
                if (least < lo || most > hi) low = std::numeric_limits<double>::infinity();
                return;
            }
            const double fromLo = (lo - least - std::min(0.0, cy)) / cy;
            const double fromHi = (hi - most - std::max(0.0, cy)) / cy;
            if (cy > 0) {
                low = std::max(low, a.y + fromLo);
                high = std::min(high, a.y + fromHi);
            } else {
                high = std::min(high, a.y + fromLo);
                low = std::max(low, a.y + fromHi);
            }
        };
        bound(-uy, ux, -half, half);
        bound(ux, uy, kMargin, length - kMargin);
        if (!(low <= high)) continue;
        const int top = std::max(static_cast<int>(std::clamp(std::ceil(low), -2147483648.0, 2147483647.0)), m_area.top);
        const int bottom = std::min(FloorToInt(high) + 1, m_area.bottom);
        if (top < bottom && MarkColumn(x, top, bottom)) added = true;
    }
    return added;
}

void HiddenDashes::Cover(std::span<const Vec2> dash) {
    bool added = false;
    for (size_t i = 0; i + 1 < dash.size(); ++i) added = CoverSegment(dash[i], dash[i + 1]) || added;
    if (m_covered % 64 == 0) m_needed.push_back(0);
    if (added) m_needed.back() |= uint64_t{1} << (m_covered % 64);
    ++m_covered;
}

void HiddenDashes::Seal() {
    m_sealed = true;
    for (const auto& tile : m_tiles) {
        for (auto& column : tile->columns) {
            column[0] = 0;
            for (int y = 1; y <= kTileSide; ++y) column[y] = static_cast<uint8_t>(column[y - 1] + (column[y] == 0));
        }
    }
}

// Whether every pixel of the box (right and bottom exclusive) is covered.
bool HiddenDashes::CoveredBox(int left, int top, int right, int bottom) {
    if (left < m_area.left || top < m_area.top || right > m_area.right || bottom > m_area.bottom) return false;
    for (int x = left; x < right; ++x) {
        for (int y = top; y < bottom;) {
            const Tile* tile = TileAt(x, y, false);
            if (!tile) return false;
            const int tileTop = m_area.top + (y - m_area.top) / kTileSide * kTileSide;
            const int end = std::min(bottom, tileTop + kTileSide);
            const uint8_t* counts = tile->columns[(x - m_area.left) % kTileSide];
            if (counts[end - tileTop] != counts[y - tileTop]) return false;
            y = end;
        }
    }
    return true;
}

bool HiddenDashes::Hidden(std::span<const Vec2> dash) {
    if (!m_sealed) Seal();
    const uint64_t index = m_asked++;
    if (index >= m_covered || dash.empty()) return false;
    if (m_needed[index / 64] >> (index % 64) & 1) return false;
    double left = dash[0].x, right = dash[0].x, top = dash[0].y, bottom = dash[0].y;
    for (const Vec2& p : dash) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    const double reach = (dash.size() > 2 ? std::max(m_capReach, m_joinReach) : m_capReach) + kMargin;
    if (!std::isfinite(left + right + top + bottom + reach)) return false;
    // Every pixel square that the box around the outline touches.
    const double limit = 1e9;
    if (left - reach < -limit || right + reach > limit || top - reach < -limit || bottom + reach > limit) return false;
    return CoveredBox(FloorToInt(left - reach), FloorToInt(top - reach), FloorToInt(right + reach) + 1,
                      FloorToInt(bottom + reach) + 1);
}

}  // namespace platform
