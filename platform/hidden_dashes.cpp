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
int CeilToInt(double v) { return static_cast<int>(std::clamp(std::ceil(v), -2147483648.0, 2147483647.0)); }

}  // namespace

// A square of pixels, column by column: first a flag per pixel whether some dash covers it, at
// index row + 1; once sealed, the count of pixels not covered above each row.
struct HiddenDashes::Tile {
    uint8_t columns[kTileSide][kTileSide + 1] = {};
};

HiddenDashes::HiddenDashes(const Rect& area, double halfWidth, double capReach, double joinReach, double capLength)
    : m_area(area), m_halfWidth(halfWidth), m_capReach(capReach), m_joinReach(joinReach), m_capLength(capLength) {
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

void HiddenDashes::MarkColumn(int x, int top, int bottom) {
    for (int y = top; y < bottom;) {
        Tile* tile = TileAt(x, y, true);
        const int tileTop = m_area.top + (y - m_area.top) / kTileSide * kTileSide;
        const int end = std::min(bottom, tileTop + kTileSide);
        uint8_t* flags = tile->columns[(x - m_area.left) % kTileSide] + 1;
        std::fill(flags + (y - tileTop), flags + (end - tileTop), uint8_t{1});
        y = end;
    }
}

// Marks the pixels that lie wholly inside the straight part of a segment's outline, the band of
// half the width on either side of it between its ends, continued `before` and `after` them where
// a square cap does: Cairo's outline of a stroke holds that band whatever the joins. A pixel
// square lies in the convex band when its four corners do, and the corners of the squares of one
// column give each bound of the band a bound on y.
void HiddenDashes::CoverSegment(Vec2 a, Vec2 b, double before, double after) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double half = m_halfWidth - kMargin;
    if ((dx == 0) != (dy == 0)) {
        // Along a column or a row, as most segments of a dense curve are: the band is a box.
        const double length = std::fabs(dx + dy);
        if (!(length > 2 * kMargin) || !(half > 0) || !std::isfinite(length)) return;
        const double start = dx == 0 ? a.y : a.x, end = dx == 0 ? b.y : b.x, across = dx == 0 ? a.x : a.y;
        const bool forward = end > start;
        const double from = forward ? start + kMargin - before : end + kMargin - after;
        const double to = forward ? end - kMargin + after : start - kMargin + before;
        const int alongFirst = CeilToInt(from), alongEnd = FloorToInt(to);
        const int acrossFirst = CeilToInt(across - half), acrossEnd = FloorToInt(across + half);
        if (dx == 0) {
            const int top = std::max(alongFirst, m_area.top), bottom = std::min(alongEnd, m_area.bottom);
            for (int x = std::max(acrossFirst, m_area.left); top < bottom && x < std::min(acrossEnd, m_area.right); ++x)
                MarkColumn(x, top, bottom);
        } else {
            const int top = std::max(acrossFirst, m_area.top), bottom = std::min(acrossEnd, m_area.bottom);
            for (int x = std::max(alongFirst, m_area.left); top < bottom && x < std::min(alongEnd, m_area.right); ++x)
                MarkColumn(x, top, bottom);
        }
        return;
    }
    const double length = std::hypot(dx, dy);
    if (!(length > 2 * kMargin) || !(half > 0) || !std::isfinite(length)) return;
    const double ux = dx / length, uy = dy / length;
    const double left = std::min(a.x, b.x) - half, right = std::max(a.x, b.x) + half;
    const int x0 = std::max(FloorToInt(left), m_area.left), x1 = std::min(FloorToInt(right) + 1, m_area.right);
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
        bound(ux, uy, kMargin - before, length - kMargin + after);
        if (!(low <= high)) continue;
        const int top = std::max(CeilToInt(low), m_area.top);
        const int bottom = std::min(FloorToInt(high) + 1, m_area.bottom);
        if (top < bottom) MarkColumn(x, top, bottom);
    }
}

void HiddenDashes::Cover(std::span<const Vec2> dash) {
    for (size_t i = 0; i + 1 < dash.size(); ++i) {
        const double before = i == 0 ? m_capLength : 0, after = i + 2 == dash.size() ? m_capLength : 0;
        CoverSegment(dash[i], dash[i + 1], before, after);
    }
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
    if (dash.empty()) return false;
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

void HiddenDashes::ForEachCoveredRun(const std::function<void(const Rect&)>& paint) {
    if (!m_sealed) Seal();
    for (int tx = 0; tx < m_tilesAcross; ++tx) {
        for (int column = 0; column < kTileSide; ++column) {
            const int x = m_area.left + tx * kTileSide + column;
            if (x >= m_area.right) break;
            // A run goes on across the tiles below while they continue it.
            int start = 0, end = 0;
            for (int ty = 0; ty < m_tilesDown; ++ty) {
                const Tile* tile = m_grid[static_cast<size_t>(tx) * static_cast<size_t>(m_tilesDown) + static_cast<size_t>(ty)];
                const int tileTop = m_area.top + ty * kTileSide;
                for (int row = 0; tile && row < kTileSide; ++row) {
                    if (tile->columns[column][row + 1] != tile->columns[column][row]) continue;
                    const int y = tileTop + row;
                    if (y != end) {
                        if (end > start) paint(Rect{x, start, x + 1, end});
                        start = y;
                    }
                    end = y + 1;
                }
            }
            if (end > start) paint(Rect{x, start, x + 1, end});
        }
    }
}

}  // namespace platform
