// Dashing of the graphics side's lines: the pattern runs on, hostile lengths stay cheap, and a
// surface that dashes lines itself draws the same dashes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/line_geometry.h"

namespace platform {
namespace {

struct DashCase {
    const char* name;
    double length;
    size_t pieces;  // dashes drawn
};

TEST(DashPolyline, DrawsEveryDashUntilThereAreMoreThanAnyPictureShows) {
    const std::vector<double> pattern = {2, 2};
    const BoxD box{-10, -10, 2e6, 10};
    for (const DashCase& c : {DashCase{"short", 99, 25}, DashCase{"pictureWide", 32767, 8192},
                              DashCase{"farBeyondAnyPicture", 1e6, 1}}) {
        SCOPED_TRACE(c.name);
        const std::vector<Vec2> line = {Vec2{0, 0}, Vec2{c.length, 0}};
        EXPECT_EQ(DashPolyline(line, pattern, box).pieces.size(), c.pieces);
    }
}

// The point `s` along a polyline, and whether it is strictly inside `box` there.
Vec2 PointAlong(const std::vector<Vec2>& line, double s) {
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const double length = std::hypot(line[i + 1].x - line[i].x, line[i + 1].y - line[i].y);
        if (s <= length) {
            const double t = length > 0 ? s / length : 0;
            return Vec2{line[i].x + (line[i + 1].x - line[i].x) * t, line[i].y + (line[i + 1].y - line[i].y) * t};
        }
        s -= length;
    }
    return line.back();
}

bool OnSomePiece(const DashedPath& dashed, Vec2 p) {
    for (const auto& piece : dashed.pieces)
        for (size_t i = 0; i + 1 < piece.size(); ++i) {
            const Vec2 a = piece[i], b = piece[i + 1];
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            const double along = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / length;
            const double across = ((p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y)) / length;
            if (std::fabs(across) < 1e-6 && along >= -1e-6 && along <= length + 1e-6) return true;
        }
    return false;
}

// How a surface strokes a dashed sub-path that starts `start` along the line: entries alternately
// on and off, from the offset there.
bool SurfaceOn(const std::vector<double>& dashes, double start, double along) {
    if (dashes.empty()) return true;
    double period = 0;
    for (double d : dashes) period += d;
    double at = std::fmod(std::fmod(start, period) + along, period);
    for (size_t i = 0; i < dashes.size(); ++i) {
        if (at < dashes[i]) return i % 2 == 0;
        at -= dashes[i];
    }
    return true;
}

struct PatternCase {
    const char* name;
    std::vector<double> pattern;
};

TEST(SurfaceDash, DrawsTheDashesOfDashPolylineAcrossWhatTheBoxCutsAway) {
    // A zig-zag that leaves the box at the top and at both ends, with a segment of no length.
    const std::vector<Vec2> line = {{0, 0}, {10, 7}, {20, -3}, {20, -3}, {30, 8}, {40, 0}, {55, 5}, {12, 5}};
    const BoxD box{5, -10, 45, 6};
    for (const PatternCase& c : {PatternCase{"dash", {3, 1}}, PatternCase{"dashDotDot", {9, 3, 3, 3, 3, 3}},
                                 PatternCase{"belowTwoPixels", {0.5, 0.75}}, PatternCase{"solid", {}}}) {
        SCOPED_TRACE(c.name);
        const DashedPath dashed = DashPolyline(line, c.pattern, box);
        const ClippedPolyline clipped = ClipPolyline(line, box);
        const std::vector<double> dashes = DashesForSurface(c.pattern);
        double total = 0;
        for (size_t i = 0; i + 1 < line.size(); ++i) total += std::hypot(line[i + 1].x - line[i].x, line[i + 1].y - line[i].y);
        EXPECT_DOUBLE_EQ(clipped.length, total);
        EXPECT_EQ(DashOnAt(c.pattern, clipped.length), dashed.endOn);
        int compared = 0;
        // Off the entries' ends, so that rounding cannot tip a sample.
        for (double s = 0.0371; s < total; s += 0.1) {
            const Vec2 p = PointAlong(line, s);
            if (!(p.x > box.left && p.x < box.right && p.y > box.top && p.y < box.bottom)) continue;
            const ClippedPolyline::Piece* piece = nullptr;
            double reach = 0;
            for (const auto& candidate : clipped.pieces) {
                double length = 0;
                for (size_t i = 0; i + 1 < candidate.points.size(); ++i)
                    length += std::hypot(candidate.points[i + 1].x - candidate.points[i].x,
                                         candidate.points[i + 1].y - candidate.points[i].y);
                if (s >= candidate.start && s <= candidate.start + length) piece = &candidate, reach = length;
            }
            ASSERT_NE(piece, nullptr) << "no piece holds " << s;
            ASSERT_LE(s - piece->start, reach);
            EXPECT_EQ(SurfaceOn(dashes, piece->start, s - piece->start), OnSomePiece(dashed, p)) << "at " << s;
            ++compared;
        }
        EXPECT_GT(compared, 300);
    }
}

// Whether a surface stroking `line` with `dashes` puts ink on `p`, for any pass of the line that
// runs through it.
bool SurfaceCovers(const ClippedPolyline& line, const std::vector<double>& dashes, Vec2 p) {
    for (const auto& piece : line.pieces) {
        double along = 0;
        for (size_t i = 0; i + 1 < piece.points.size(); ++i) {
            const Vec2 a = piece.points[i], b = piece.points[i + 1];
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            const double t = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / length;
            const double across = ((p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y)) / length;
            if (std::fabs(across) < 1e-9 && t >= 0 && t <= length && SurfaceOn(dashes, piece.start, along + t)) return true;
            along += length;
        }
    }
    return false;
}

bool OnSegment(const std::pair<Vec2, Vec2>& segment, Vec2 p) {
    if (segment.first.x == segment.second.x && segment.first.y == segment.second.y) return false;
    const auto [a, b] = segment;
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const double t = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / length;
    const double across = ((p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y)) / length;
    return std::fabs(across) < 1e-9 && t >= 0 && t <= length;
}

TEST(FoldRetraces, CoversExactlyWhatTheWholeLineCovers) {
    // Runs along one line: between two points, upward first between two others with passes that
    // do not divide the pattern, between points that differ from pass to pass (on a slant), and
    // one going on in the same direction; then ordinary segments, and a run too short to fold.
    std::vector<Vec2> points = {{-5, -5}};
    for (int i = 0; i < 9; ++i) points.push_back(Vec2{0, i % 2 == 0 ? 0.0 : 10.0});
    for (int i = 0; i < 12; ++i) points.push_back(Vec2{7, i % 2 == 0 ? 20.0 : 12.7});
    for (double t : {0.0, 9.5, 2.0, 11.0, 1.0, 6.0, 3.5, 12.0, 0.5}) points.push_back(Vec2{12 + t, 30 + 2 * t});
    for (double y : {40.0, 45.0, 42.0, 52.0, 60.0}) points.push_back(Vec2{30, y});
    for (int i = 0; i < 3; ++i) points.push_back(Vec2{9, i % 2 == 0 ? 0.0 : 5.0});
    points.push_back(Vec2{20, 30});
    const ClippedPolyline line = ClipPolyline(points, BoxD{-100, -100, 100, 100});
    ASSERT_EQ(line.pieces.size(), 1u);
    for (const PatternCase& c : {PatternCase{"dash", {3, 1}}, PatternCase{"dashDotDot", {9, 3, 3, 3, 3, 3}},
                                 PatternCase{"sparse", {0.7, 5.3}}, PatternCase{"solid", {}}}) {
        SCOPED_TRACE(c.name);
        const std::vector<double> dashes = DashesForSurface(c.pattern);
        const FoldedLine folded = FoldRetraces(line, dashes);
        // Each long run keeps its first and last pass; the rest of it became solid segments.
        EXPECT_EQ(folded.dashed.pieces.size(), 5u);
        EXPECT_FALSE(folded.solid.empty());
        EXPECT_DOUBLE_EQ(folded.dashed.length, line.length);
        // The dashes of what stays on the line, as one stroke of sub-paths draws them.
        std::vector<std::pair<Vec2, Vec2>> walked;
        Vec2 last{};
        int dashCount = 0;
        WalkSurfaceDashes(folded.dashed, dashes, [&](Vec2 p, bool start) {
            if (!start) walked.emplace_back(last, p);
            dashCount += start;
            last = p;
        });
        EXPECT_LE(dashCount, SurfaceDashCount(folded.dashed, dashes));
        int compared = 0;
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const Vec2 a = points[i], b = points[i + 1];
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            for (double t = 0.0371; t < length; t += 0.1) {
                const Vec2 p{a.x + (b.x - a.x) * t / length, a.y + (b.y - a.y) * t / length};
                bool covered = false;
                for (const auto& segment : folded.solid) covered = covered || OnSegment(segment, p);
                for (const auto& segment : walked) covered = covered || OnSegment(segment, p);
                EXPECT_EQ(covered, SurfaceCovers(line, dashes, p)) << p.x << " " << p.y;
                ++compared;
            }
        }
        EXPECT_GT(compared, 1000);
    }
}

TEST(SplitInGaps, PiecesDrawWhatTheWholeLineDraws) {
    // A zig-zag of slanted passes, with a second piece that starts farther along the line.
    std::vector<Vec2> first, second;
    for (int i = 0; i < 40; ++i) first.push_back(Vec2{0.7 * i, i % 2 == 0 ? 0.0 : 13.3});
    for (int i = 0; i < 5; ++i) second.push_back(Vec2{50.0 + 9 * i, 3.0 * (i % 2)});
    ClippedPolyline line = ClipPolyline(first, BoxD{-100, -100, 100, 100});
    line.pieces.push_back(ClipPolyline(second, BoxD{-100, -100, 100, 100}).pieces.front());
    line.pieces.back().start = line.length + 17.25;
    for (const PatternCase& c : {PatternCase{"dash", {3, 1}}, PatternCase{"dashDotDot", {9, 3, 3, 3, 3, 3}},
                                 PatternCase{"long gaps", {0.7, 25.3}}}) {
        SCOPED_TRACE(c.name);
        const std::vector<double> dashes = DashesForSurface(c.pattern);
        const ClippedPolyline split = SplitInGaps(line, dashes, 8);
        EXPECT_GE(split.pieces.size(), line.pieces.size() + 2);
        // Each piece is cut within a period of its limit.
        for (const auto& piece : split.pieces) {
            ClippedPolyline one;
            one.pieces.push_back(piece);
            EXPECT_LE(SurfaceDashCount(one, dashes), 8 + 3.0 * (dashes.size() / 2));
        }
        int compared = 0;
        for (const auto& piece : line.pieces) {
            for (size_t i = 0; i + 1 < piece.points.size(); ++i) {
                const Vec2 a = piece.points[i], b = piece.points[i + 1];
                const double length = std::hypot(b.x - a.x, b.y - a.y);
                for (double t = 0.0213; t < length; t += 0.05, ++compared) {
                    const Vec2 p{a.x + (b.x - a.x) * t / length, a.y + (b.y - a.y) * t / length};
                    EXPECT_EQ(SurfaceCovers(split, dashes, p), SurfaceCovers(line, dashes, p)) << p.x << " " << p.y;
                }
            }
        }
        EXPECT_GT(compared, 5000);
    }
    const std::vector<double> none;
    EXPECT_EQ(SplitInGaps(line, none, 8).pieces.size(), line.pieces.size());
}

TEST(FoldRetraces, InnerPassesInAGapLeaveNothing) {
    // After one unit on, the passes between y 1.1 and 1.3 all lie in the gap of 0.7 on, 5.3 off.
    std::vector<Vec2> points = {{0, 0}, {0, 1}};
    for (int i = 0; i < 8; ++i) points.push_back(Vec2{0, i % 2 == 0 ? 1.3 : 1.1});
    points.push_back(Vec2{5, 1.1});
    const ClippedPolyline line = ClipPolyline(points, BoxD{-100, -100, 100, 100});
    const std::vector<double> dashes = DashesForSurface(std::vector<double>{0.7, 5.3});
    const FoldedLine folded = FoldRetraces(line, dashes);
    EXPECT_TRUE(folded.solid.empty());
    EXPECT_DOUBLE_EQ(folded.dashed.length, line.length);
}

TEST(SurfaceDash, AnOddCountKeepsAlternating) {
    const std::vector<double> odd = {4, 2, 3};
    EXPECT_EQ(DashesForSurface(odd), (std::vector<double>{4, 2, 3, 4, 2, 3}));
    EXPECT_EQ(DashesForSurface(std::vector<double>{5}), (std::vector<double>{5, 5}));
    // On 4, off 2, on 3, off 4, on 2, off 3.
    for (const auto& [length, on] : {std::pair{3.9, true}, {4.5, false}, {8.5, true}, {9.5, false}, {13.5, true},
                                     {15.5, false}, {18.5, true}})
        EXPECT_EQ(DashOnAt(odd, length), on) << length;
}

}  // namespace
}  // namespace platform
