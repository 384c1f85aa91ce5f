#include "platform/cairo_target.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include <cairo.h>

#include "platform/hidden_dashes.h"
#include "platform/page_painter.h"
#include "platform/rectilinear_fill.h"
#include "platform/strip_stroke.h"
#include "platform/string_layout.h"

namespace platform {

namespace {

// A context of a target that paints through a PagePainter carries it, so that the helpers below,
// which see only the context, hand their paint calls to it.
const cairo_user_data_key_t kPainterKey{};

PagePainter* PainterOf(cairo_t* cr) { return static_cast<PagePainter*>(cairo_get_user_data(cr, &kPainterKey)); }

void FillPath(cairo_t* cr) {
    if (PagePainter* painter = PainterOf(cr)) painter->Fill(cr);
    else cairo_fill(cr);
}

void StrokePath(cairo_t* cr) {
    if (PagePainter* painter = PainterOf(cr)) painter->Stroke(cr);
    else cairo_stroke(cr);
}

void ClipPath(cairo_t* cr) {
    if (PagePainter* painter = PainterOf(cr)) painter->Clip(cr);
    cairo_clip(cr);
}

void ResetClipOf(cairo_t* cr) {
    if (PagePainter* painter = PainterOf(cr)) painter->ResetClip();
    cairo_reset_clip(cr);
}

constexpr double kMaxPenWidth = 65536;  // wider pens look the same on any picture we can make
constexpr double kMaxCollectedOrigin = 1 << 28;  // glyphs placed farther are left to Cairo
// Fills sample pixel centres; moving a figure by this much less than half a pixel makes its left
// and top edges include the pixels they pass through and its right and bottom edges exclude them.
constexpr double kFillShift = 0.5 - 1.0 / 64;

void SetColor(cairo_t* cr, COLORREF color) {
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
}

void SetArgb(cairo_t* cr, ARGB color) {
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                          ((color >> 24) & 0xFF) / 255.0);
}

bool Antialiased(int smoothingMode) { return smoothingMode == 2 || smoothingMode == 4; }

BoxD SafeBox(const Rect& bounds, double margin) {
    return BoxD{bounds.left - margin, bounds.top - margin, bounds.right + margin, bounds.bottom + margin};
}

// The part of a world-space rectangle that can reach `box` (picture space) under `world`, as a
// rectangle: Cairo's coordinates wrap far outside the picture, so a clip must not reach there.
// Empty (width 0) when nothing of it can.
RectF WorldPartReaching(const RectF& rect, const Matrix& world, const BoxD& box) {
    const double det = world.m11 * world.m22 - world.m12 * world.m21;
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (const Vec2 corner : {Vec2{box.left, box.top}, Vec2{box.right, box.top}, Vec2{box.left, box.bottom},
                              Vec2{box.right, box.bottom}}) {
        const double px = corner.x - world.dx, py = corner.y - world.dy;
        const double x = (world.m22 * px - world.m21 * py) / det;
        const double y = (world.m11 * py - world.m12 * px) / det;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    left = std::max(left, static_cast<double>(rect.X));
    top = std::max(top, static_cast<double>(rect.Y));
    right = std::min(right, static_cast<double>(rect.X) + rect.Width);
    bottom = std::min(bottom, static_cast<double>(rect.Y) + rect.Height);
    if (!(right > left && bottom > top)) return RectF{0, 0, 0, 0};
    return RectF{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                 static_cast<float>(bottom - top)};
}

// Sutherland-Hodgman against a convex box keeps the winding number of every point inside it.
std::vector<Vec2> ClipPolygon(std::vector<Vec2> poly, const BoxD& box) {
    auto clipEdge = [](const std::vector<Vec2>& in, auto inside, auto cut) {
        std::vector<Vec2> out;
        if (in.empty()) return out;
        out.reserve(in.size() + 4);
        Vec2 prev = in.back();
        bool prevIn = inside(prev);
        for (const Vec2& cur : in) {
            const bool curIn = inside(cur);
            if (curIn != prevIn) out.push_back(cut(prev, cur));
            if (curIn) out.push_back(cur);
            prev = cur;
            prevIn = curIn;
        }
        return out;
    };
    auto atX = [](Vec2 a, Vec2 b, double x) { return Vec2{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    auto atY = [](Vec2 a, Vec2 b, double y) { return Vec2{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    poly = clipEdge(poly, [&](Vec2 p) { return p.x >= box.left; }, [&](Vec2 a, Vec2 b) { return atX(a, b, box.left); });
    poly = clipEdge(poly, [&](Vec2 p) { return p.x <= box.right; }, [&](Vec2 a, Vec2 b) { return atX(a, b, box.right); });
    poly = clipEdge(poly, [&](Vec2 p) { return p.y >= box.top; }, [&](Vec2 a, Vec2 b) { return atY(a, b, box.top); });
    poly = clipEdge(poly, [&](Vec2 p) { return p.y <= box.bottom; }, [&](Vec2 a, Vec2 b) { return atY(a, b, box.bottom); });
    return poly;
}

// Dash patterns of wide device-context pens, in pen widths except that entries of 1 stay 1 pixel.
std::vector<double> GeometricPattern(const PenDesc& pen, double width) {
    std::vector<double> units;
    switch (pen.Kind()) {
        case PS_DASH: units = {2, 4}; break;
        case PS_DOT: units = {1, 3}; break;
        case PS_DASHDOT: units = {2, 4, 1, 4}; break;
        case PS_DASHDOTDOT: units = {2, 3, 1, 3, 1, 3}; break;
        case PS_USERSTYLE: return std::vector<double>(pen.dashes.begin(), pen.dashes.end());
        default: return {};
    }
    for (double& u : units) u = u == 1 ? 1 : u * width;
    return units;
}

std::vector<double> GraphicsPattern(const PenF& pen, double width) {
    std::vector<double> units;
    switch (pen.dashStyle) {
        case DashStyle::Dash: units = {3, 1}; break;
        case DashStyle::Dot: units = {1, 1}; break;
        case DashStyle::DashDot: units = {3, 1, 1, 1}; break;
        case DashStyle::DashDotDot: units = {3, 1, 1, 1, 1, 1}; break;
        // A custom style without a pattern draws solid.
        case DashStyle::Custom: units.assign(pen.dashPattern.begin(), pen.dashPattern.end()); break;
        case DashStyle::Solid: break;
    }
    for (double& u : units) u *= std::max(width, 1.0);
    return units;
}

Vec2 Apply(const Matrix& m, double x, double y) {
    return Vec2{m.m11 * x + m.m21 * y + m.dx, m.m12 * x + m.m22 * y + m.dy};
}

void AddPieces(cairo_t* cr, const DashedPath& path) {
    for (const auto& piece : path.pieces) {
        cairo_move_to(cr, piece[0].x, piece[0].y);
        for (size_t i = 1; i < piece.size(); ++i) cairo_line_to(cr, piece[i].x, piece[i].y);
    }
}

// Plain wide pens have round ends and joins; extended pens say what they have, per dash.
cairo_line_cap_t PenCap(const PenDesc& pen) {
    if (!pen.extended) return CAIRO_LINE_CAP_ROUND;
    const uint32_t endCap = pen.style & PS_ENDCAP_MASK;
    return endCap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE : endCap == PS_ENDCAP_FLAT ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND;
}

cairo_line_join_t PenJoin(const PenDesc& pen) {
    if (!pen.extended) return CAIRO_LINE_JOIN_ROUND;
    const uint32_t lineJoin = pen.style & PS_JOIN_MASK;
    return lineJoin == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL : lineJoin == PS_JOIN_MITER ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND;
}

void SetPenStroke(cairo_t* cr, const PenDesc& pen, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, PenCap(pen));
    cairo_set_line_join(cr, PenJoin(pen));
    SetColor(cr, pen.color);
}

// Merges runs of one colour that continue or overlap the one before in the same column or row
// before handing them on, so that a line that goes over the same pixels again and again costs what
// its pixels cost, not what its length does. The union of the runs stays the same.
class RunMerger {
public:
    explicit RunMerger(std::function<void(const Rect&)> paint) : m_paint(std::move(paint)) {}
    ~RunMerger() { Flush(); }
    RunMerger(const RunMerger&) = delete;
    RunMerger& operator=(const RunMerger&) = delete;

    void Add(const Rect& run) {
        if (m_open) {
            const bool column = run.right - run.left == 1 && m_run.right - m_run.left == 1 && run.left == m_run.left;
            const bool row = run.bottom - run.top == 1 && m_run.bottom - m_run.top == 1 && run.top == m_run.top;
            if (column && run.top <= m_run.bottom && run.bottom >= m_run.top) {
                m_run.top = std::min(m_run.top, run.top);
                m_run.bottom = std::max(m_run.bottom, run.bottom);
                return;
            }
            if (row && run.left <= m_run.right && run.right >= m_run.left) {
                m_run.left = std::min(m_run.left, run.left);
                m_run.right = std::max(m_run.right, run.right);
                return;
            }
        }
        Flush();
        m_run = run;
        m_open = true;
    }

private:
    void Flush() {
        if (m_open) m_paint(m_run);
        m_open = false;
    }

    std::function<void(const Rect&)> m_paint;
    Rect m_run{};
    bool m_open = false;
};

// A graphics pen's device width: a width of 0 or less, or below a pixel, still draws one pixel.
double GraphicsWidth(const PenF& pen, const GraphicsState& state) {
    const double scale = std::sqrt(std::fabs(state.world.Determinant()));
    const double width = static_cast<double>(pen.width) * scale;
    return std::min(width >= 1 ? width : 1.0, kMaxPenWidth);
}

// A graphics pen's start or end cap at `end`, the line arriving from `towards`.
void FillGraphicsCap(cairo_t* cr, LineCap kind, Vec2 end, Vec2 towards, double width, const BoxD& box) {
    if (kind == LineCap::Flat || !box.Contains(end)) return;
    const double half = width / 2;
    if (kind == LineCap::Round) {
        cairo_arc(cr, end.x, end.y, half, 0, 2 * std::numbers::pi);
    } else {
        const double len = std::hypot(end.x - towards.x, end.y - towards.y);
        if (!(len > 0)) return;
        const double ux = (end.x - towards.x) / len, uy = (end.y - towards.y) / len;  // outward
        const double nx = -uy * half, ny = ux * half;
        const double reach = kind == LineCap::Square ? half : 0;
        cairo_move_to(cr, end.x + nx, end.y + ny);
        if (kind == LineCap::Square) {
            cairo_line_to(cr, end.x + nx + ux * reach, end.y + ny + uy * reach);
            cairo_line_to(cr, end.x - nx + ux * reach, end.y - ny + uy * reach);
        } else {
            cairo_line_to(cr, end.x + ux * half, end.y + uy * half);
        }
        cairo_line_to(cr, end.x - nx, end.y - ny);
        cairo_close_path(cr);
    }
    FillPath(cr);
}

// How far the outline of a dash stroked with the pen set on `cr` can reach from its points: a
// square cap's corners lie half the width across and along from the end, a miter's tip at most
// the miter limit times half the width from its point.
struct OutlineReach {
    double cap, join;
};
OutlineReach ReachOfPen(cairo_t* cr) {
    const double half = cairo_get_line_width(cr) / 2;
    return OutlineReach{cairo_get_line_cap(cr) == CAIRO_LINE_CAP_SQUARE ? half * std::numbers::sqrt2 : half,
                        cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER ? half * std::max(cairo_get_miter_limit(cr), 1.0)
                                                                          : half};
}

// Below this many dashes one stroke of them costs Cairo what they cost; above it, strips.
constexpr size_t kDashesForStrips = 8192;

// Strokes the dashes of a wide line drawn without antialiasing with the pen set on `cr`: the
// pixels wholly inside some dash are filled as boxes, the dashes that lie on them are left out
// (see HiddenDashes), and many are stroked in strips (see StrokeInStrips). A dashed zig-zag far
// denser than the pixels then costs the dashes along the edges of what it covers, in strips a
// few pixels wide.
void StrokeVisibleDashes(cairo_t* cr, const Rect& picture, const Rect& limits, std::span<const Vec2> path,
                         std::span<const double> pattern, const BoxD& box) {
    const OutlineReach reach = ReachOfPen(cr);
    const double half = cairo_get_line_width(cr) / 2;
    HiddenDashes hidden(picture, half, reach.cap, reach.join, cairo_get_line_cap(cr) == CAIRO_LINE_CAP_SQUARE ? half : 0);
    ForEachDash(path, pattern, box, [&](std::span<const Vec2> dash) { hidden.Cover(dash); });
    SubPaths visible;
    ForEachDash(path, pattern, box, [&](std::span<const Vec2> dash) {
        if (!hidden.Hidden(dash)) visible.Add(dash);
    });
    hidden.ForEachCoveredRun([&](const Rect& run) {
        cairo_rectangle(cr, run.left, run.top, run.right - run.left, run.bottom - run.top);
    });
    FillPath(cr);
    if (visible.Count() >= kDashesForStrips) return StrokeInStrips(cr, limits, visible, std::max(reach.cap, reach.join));
    for (size_t i = 0; i < visible.Count(); ++i) {
        const std::span<const Vec2> dash = visible.At(i);
        cairo_move_to(cr, dash[0].x, dash[0].y);
        for (size_t k = 1; k < dash.size(); ++k) cairo_line_to(cr, dash[k].x, dash[k].y);
    }
    StrokePath(cr);
}

// ---- Vector pages ----
// A vector surface draws curves and dashes itself: a page keeps them sharp at any zoom, and a
// dash is a setting of the stroke instead of a sub-path of its own.

// Figures and curves within this far of the picture are drawn whole on a vector page; Cairo's
// coordinates hold them with room to spare. Farther ones are cut to the picture as polylines.
constexpr double kPageReach = 1 << 20;

// Whether the pen set on `cr` lets FoldRetraces cover exactly what the unfolded line covers: flat
// ends and no round joins.
bool FoldsExactly(cairo_t* cr) {
    return cairo_get_line_cap(cr) == CAIRO_LINE_CAP_BUTT && cairo_get_line_join(cr) != CAIRO_LINE_JOIN_ROUND;
}

// A folded line is drawn with its dashes as sub-paths; beyond this many it is not folded.
constexpr double kMaxFoldedDashes = 1 << 20;

// The surface's dashes for `pattern` along `line`: none where the first dash reaches past the
// line's end, as it does for a custom pattern that stands for a solid pen, so that the line is
// stroked as the one solid piece it is.
std::vector<double> DashesAlong(const ClippedPolyline& line, std::span<const double> pattern) {
    std::vector<double> dashes = DashesForSurface(pattern);
    if (!dashes.empty() && line.length <= dashes.front()) dashes.clear();
    return dashes;
}

// Cairo's PDF writer wraps a stroke whose user space is scaled in a saved state with a matrix of
// its own ("q 1 0 0 1 0 0 cm ... Q": six more numbers and three operators per stroke, each
// written and compressed). Where the scale is the same along both axes the pen is round in either
// space, so the stroke is given in the surface's units instead: the same path, width and dashes.
void StrokeOnSurface(cairo_t* cr) {
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    const double scale = std::fabs(user.xx);
    if (user.xy != 0 || user.yx != 0 || std::fabs(user.yy) != scale || scale == 1 || !std::isfinite(scale) ||
        !(scale > 0)) {
        StrokePath(cr);
        return;
    }
    const double width = cairo_get_line_width(cr);
    const int count = cairo_get_dash_count(cr);
    std::vector<double> dashes(static_cast<size_t>(std::max(count, 0)));
    double offset = 0;
    if (count > 0) cairo_get_dash(cr, dashes.data(), &offset);
    std::vector<double> scaled = dashes;
    for (double& d : scaled) d *= scale;
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, width * scale);
    if (count > 0) cairo_set_dash(cr, scaled.data(), count, offset * scale);
    StrokePath(cr);
    cairo_set_matrix(cr, &user);
    cairo_set_line_width(cr, width);
    if (count > 0) cairo_set_dash(cr, dashes.data(), count, offset);
}

constexpr double kMaxDashesPerStroke = 1 << 16;

// Strokes the pieces of `line` with the pen set on `cr` and the surface's `dashes`, each piece
// starting at its place along the line. Pieces hold Bezier control points when `curved` (a start,
// then three per segment). A solid `closed` line of one piece is joined at its start.
void StrokePieces(cairo_t* cr, const ClippedPolyline& line, std::span<const double> dashes, bool curved, bool closed) {
    double period = 0;
    for (double d : dashes) period += d;
    auto add = [&](const ClippedPolyline::Piece& piece) {
        const std::vector<Vec2>& p = piece.points;
        cairo_move_to(cr, p[0].x, p[0].y);
        if (curved) {
            for (size_t i = 1; i + 2 < p.size(); i += 3) cairo_curve_to(cr, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
        } else {
            for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x, p[i].y);
        }
    };
    if (dashes.empty()) {
        for (const auto& piece : line.pieces) add(piece);
        if (closed && line.pieces.size() == 1) cairo_close_path(cr);
        StrokeOnSurface(cr);
        return;
    }
    // Cairo's vector surfaces outline every dash of a stroke to find its extents, and past some ten
    // million dashes in one stroke they fail and lose the page: a long line goes in parts.
    const ClippedPolyline parts = curved ? line : SplitInGaps(line, dashes, kMaxDashesPerStroke);
    for (const auto& piece : parts.pieces) {
        add(piece);
        // Cairo walks a large offset dash by dash, so it gets the place within one period.
        cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), std::fmod(piece.start, period));
        StrokeOnSurface(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Strokes `line` with the pen set on `cr`, `pattern` (device units, as DashPolyline takes it)
// drawn by the surface's own dashes. An open polyline is folded where it goes back and forth: a
// zig-zag of a million samples over a few thousand pixel columns costs the surface, and every
// reader of the page, a few thousand strokes instead of a million dashed segments.
void StrokeOnPage(cairo_t* cr, const ClippedPolyline& line, std::span<const double> pattern, bool curved = false,
                  bool closed = false) {
    const std::vector<double> dashes = DashesAlong(line, pattern);
    if (!curved && !closed && FoldsExactly(cr)) {
        const FoldedLine folded = FoldRetraces(line, dashes);
        if (!folded.solid.empty() && SurfaceDashCount(folded.dashed, dashes) <= kMaxFoldedDashes) {
            // One stroke for all of it: the parts overlap, and a reader that antialiases must
            // paint their union once, as it paints the whole line's dashes.
            for (const auto& [from, to] : folded.solid) {
                cairo_move_to(cr, from.x, from.y);
                cairo_line_to(cr, to.x, to.y);
            }
            WalkSurfaceDashes(folded.dashed, dashes, [&](Vec2 p, bool start) {
                if (start) cairo_move_to(cr, p.x, p.y);
                else cairo_line_to(cr, p.x, p.y);
            });
            StrokeOnSurface(cr);
            return;
        }
    }
    StrokePieces(cr, line, dashes, curved, closed);
}

// Bezier control points of the ellipse through (centre ± radii), clockwise on the screen from
// its rightmost point, in as many arcs as keep it within a hundredth of a pixel of the ellipse.
std::vector<Vec2> EllipseBezier(Vec2 centre, double rx, double ry) {
    // A quarter arc misses the circle by 2.7e-4 of its radius, n of them per quarter by that / n^6.
    const double radius = std::max(std::fabs(rx), std::fabs(ry));
    int perQuarter = 1;
    while (perQuarter < 64 && 2.7e-4 * radius / std::pow(perQuarter, 6) > 0.01) ++perQuarter;
    const int arcs = 4 * perQuarter;
    const double step = 2 * std::numbers::pi / arcs;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    std::vector<Vec2> c;
    c.reserve(static_cast<size_t>(3 * arcs + 1));
    auto at = [&](double cosA, double sinA) { return Vec2{centre.x + rx * cosA, centre.y + ry * sinA}; };
    c.push_back(at(1, 0));
    for (int i = 0; i < arcs; ++i) {
        const double a = step * i, b = step * (i + 1);
        c.push_back(at(std::cos(a) - k * std::sin(a), std::sin(a) + k * std::cos(a)));
        c.push_back(at(std::cos(b) + k * std::sin(b), std::sin(b) - k * std::cos(b)));
        c.push_back(i + 1 == arcs ? c.front() : at(std::cos(b), std::sin(b)));
    }
    return c;
}

ClippedPolyline WholeLine(std::vector<Vec2> points, double length) {
    ClippedPolyline line;
    line.length = length;
    line.pieces.push_back(ClippedPolyline::Piece{std::move(points), 0});
    return line;
}

double PolylineLength(std::span<const Vec2> points) {
    double length = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const double d = std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
        if (d > 0 && std::isfinite(d)) length += d;
    }
    return length;
}

}  // namespace

std::unique_ptr<CairoTarget> CairoTarget::CreateVector(cairo_surface_t* surface, int width, int height,
                                                       const Matrix& toSurface) {
    if (!surface || width < 1 || height < 1 || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    const double det = toSurface.Determinant();
    const double entries[] = {toSurface.m11, toSurface.m12, toSurface.m21, toSurface.m22, toSurface.dx, toSurface.dy, det};
    if (!std::all_of(std::begin(entries), std::end(entries), [](double v) { return std::isfinite(v); }) || det == 0)
        return nullptr;
    return std::unique_ptr<CairoTarget>(
        new CairoTarget(width, height, cairo_surface_reference(surface), Mode::Vector, toSurface));
}

CairoTarget::CairoTarget(int width, int height, cairo_surface_t* surface, Mode mode, const Matrix& toSurface)
    : m_width(width), m_height(height), m_mode(mode), m_toSurface(toSurface), m_surface(surface) {}

CairoTarget::~CairoTarget() { ReleaseSurface(); }

void CairoTarget::ReleaseSurface() {
    FlushText();
    if (m_cr) cairo_destroy(m_cr);
    m_cr = nullptr;
    if (m_surface) cairo_surface_destroy(m_surface);
    m_surface = nullptr;
}

void CairoTarget::PaintThrough(PagePainter* painter) {
    m_painter = m_mode == Mode::Vector ? painter : nullptr;
    if (m_cr) cairo_set_user_data(m_cr, &kPainterKey, m_painter, nullptr);
}

void CairoTarget::ResetMatrix(cairo_t* cr) const {
    cairo_matrix_t m;
    cairo_matrix_init(&m, m_toSurface.m11, m_toSurface.m12, m_toSurface.m21, m_toSurface.m22, m_toSurface.dx,
                      m_toSurface.dy);
    cairo_set_matrix(cr, &m);
}

void CairoTarget::SetClipBox(const Rect& box) {
    std::optional<Rect> clip;
    if (!(box == Bounds())) clip = box;
    if (clip == m_clip) return;
    FlushText();
    m_clip = clip;
    // The context takes the clip at once, before anything could set pixels directly past it.
    ApplyClip(Cr());
}

// Cairo clips in the context; while the clip is narrower than the picture, the context's clip
// also keeps direct pixel writes away.
void CairoTarget::ApplyClip(cairo_t* cr) const {
    if (!cr) return;
    ResetClipOf(cr);
    if (!m_clip) return;
    ResetMatrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, m_clip->left, m_clip->top, m_clip->right - m_clip->left, m_clip->bottom - m_clip->top);
    ClipPath(cr);
}

cairo_t* CairoTarget::Cr() {
    if (!m_surface) return nullptr;
    FlushText();
    if (m_cr == nullptr) {
        m_cr = cairo_create(m_surface);
        if (m_painter) cairo_set_user_data(m_cr, &kPainterKey, m_painter, nullptr);
        ApplyClip(m_cr);
    }
    ResetMatrix(m_cr);
    cairo_new_path(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_dash(m_cr, nullptr, 0, 0);
    return m_cr;
}

// Cairo's errors stick to its context: a context that failed is replaced, so one failure never
// loses the primitives after it.
void CairoTarget::Done() {
    if (m_cr && cairo_status(m_cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(m_cr);
        m_cr = nullptr;
    }
}

// Boxes set straight into the raster picture, each pixel the value Cairo gives an opaque colour.
// A line of a million pixels or a block of a million bars then costs the pixels it sets, not a
// path of a box per pixel run and Cairo's scan conversion of all of them at once.
struct CairoTarget::Pixels {
    unsigned char* data = nullptr;
    ptrdiff_t stride = 0;
    Rect bounds;

    void Fill(const Rect& box, COLORREF color) const {
        const uint32_t value = 0xFF000000u | (uint32_t{GetRValue(color)} << 16) | (uint32_t{GetGValue(color)} << 8) |
                               GetBValue(color);
        const int left = std::max(box.left, bounds.left), right = std::min(box.right, bounds.right);
        const int top = std::max(box.top, bounds.top), bottom = std::min(box.bottom, bounds.bottom);
        if (right <= left) return;
        for (int y = top; y < bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
            std::fill(row + left, row + right, value);
        }
    }

    // A line at 45 degrees as the line routine sets it, pixel k at (a.x ± k, a.y ± k) for k below
    // the length, without the routine's general stepping: the lines of the cross markers.
    // False for any other line.
    bool Diagonal(Point a, Point b, COLORREF color) const {
        const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
        if (dx == 0 || (dx != dy && dx != -dy)) return false;
        const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
        // The steps k whose pixel lies in the picture on one axis: lo <= start + sign k < hi.
        auto steps = [](int64_t start, int64_t sign, int64_t lo, int64_t hi, int64_t& from, int64_t& to) {
            from = std::max(from, sign > 0 ? lo - start : start - hi + 1);
            to = std::min(to, sign > 0 ? hi - start : start - lo + 1);
        };
        int64_t from = 0, to = dx < 0 ? -dx : dx;
        steps(a.x, sx, bounds.left, bounds.right, from, to);
        steps(a.y, sy, bounds.top, bounds.bottom, from, to);
        if (from >= to) return true;
        const uint32_t value = 0xFF000000u | (uint32_t{GetRValue(color)} << 16) | (uint32_t{GetGValue(color)} << 8) |
                               GetBValue(color);
        unsigned char* p = data + (a.y + sy * from) * stride + (a.x + sx * from) * 4;
        const ptrdiff_t step = sy * stride + sx * 4;
        for (int64_t k = from; k < to; ++k, p += step) *reinterpret_cast<uint32_t*>(p) = value;
        return true;
    }
};

bool CairoTarget::DirectPixels(Pixels& pixels) {
    FlushText();
    if (m_mode != Mode::Raster || !m_surface || cairo_surface_get_type(m_surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    if (m_cr) {
        double x0, y0, x1, y1;
        ResetMatrix(m_cr);  // the clip is asked for in device pixels
        cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
        if (x0 > 0 || y0 > 0 || x1 < m_width || y1 < m_height) return false;
    }
    cairo_surface_flush(m_surface);
    pixels.data = cairo_image_surface_get_data(m_surface);
    pixels.stride = cairo_image_surface_get_stride(m_surface);
    pixels.bounds = Bounds();
    return pixels.data != nullptr;
}

Size CairoTarget::TextExtent(std::u16string_view text, const LogFont& font) {
    return m_fonts.Extent(text, font);
}

int CairoTarget::FontAscent(const LogFont& font) {
    return m_fonts.Resolve(font).ascent;
}

// ---- Device-context primitives -----------------------------------------------------------------

void CairoTarget::DrawPenPath(std::span<const Point> points, bool closed, const DcState& state) {
    const PenDesc& pen = *state.pen;
    if (pen.Kind() == PS_NULL || points.size() < 2) return;
    cairo_t* cr = Cr();
    if (!cr) return;
    if (!pen.IsGeometric() && m_mode == Mode::Vector) {
        StrokeCosmetic(points, closed, state);
        return;
    }
    if (!pen.IsGeometric()) {
        PaintCosmetic(points, closed, state);
        return;
    }
    if (m_mode == Mode::Raster) {
        StrokeWideRaster(points, closed, pen);
        return;
    }
    const double width = std::min<double>(pen.width, kMaxPenWidth);
    std::vector<Vec2> path;
    path.reserve(points.size() + 1);
    for (const Point& p : points) path.push_back(Vec2{p.x + 0.5, p.y + 0.5});
    const BoxD box = SafeBox(Bounds(), 6 * width + 16);
    const std::vector<double> pattern = GeometricPattern(pen, width);
    const bool allInside = std::all_of(path.begin(), path.end(), [&](Vec2 p) { return box.Contains(p); });
    SetPenStroke(cr, pen, width);
    if (closed) path.push_back(path.front());
    StrokeOnPage(cr, ClipPolyline(path, box), pattern, false, closed && allInside);
    Done();
}

namespace {

// Vertical segments one after another on one column: each starts on the pixel where the one
// before stopped, so together they cover one unbroken span of the column. A curve denser than the
// pixels is mostly such runs, painted this way once instead of segment by segment.
class ColumnSpan {
public:
    // Takes a vertical segment that carries on the open span; false for any other.
    bool Extend(Point a, Point b) {
        if (!m_open || a.x != m_x || b.x != m_x) return false;
        Cover(a, b);
        return true;
    }
    void Start(Point a, Point b) {
        m_open = true;
        m_x = a.x;
        m_top = INT64_MAX;
        m_bottom = INT64_MIN;
        Cover(a, b);
    }
    // Hands the span, clipped to `clip`, to `add` and closes it.
    template <class Add>
    void Close(const Rect& clip, Add&& add) {
        if (!m_open) return;
        m_open = false;
        const int64_t top = std::max<int64_t>(m_top, clip.top), bottom = std::min<int64_t>(m_bottom, clip.bottom);
        if (m_x < clip.left || m_x >= clip.right || top >= bottom) return;
        add(Rect{m_x, static_cast<int>(top), m_x + 1, static_cast<int>(bottom)});
    }

private:
    // The segment's pixels without its last one, as the line routine sets them.
    void Cover(Point a, Point b) {
        if (a.y == b.y) return;
        m_top = std::min<int64_t>(m_top, a.y < b.y ? a.y : int64_t{b.y} + 1);
        m_bottom = std::max<int64_t>(m_bottom, a.y < b.y ? b.y : int64_t{a.y} + 1);
    }

    bool m_open = false;
    int m_x = 0;
    int64_t m_top = 0, m_bottom = 0;  // bottom exclusive
};

}  // namespace

// One pixel wide: our own line routine, which leaves out the last pixel of each segment. The gaps
// of a pattern go first, in the background colour, when the background is opaque, so that where
// a line crosses itself its "on" pixels win; each pass traces the line again rather than keep its
// runs.
void CairoTarget::PaintCosmetic(std::span<const Point> points, bool closed, const DcState& state) {
    const PenDesc& pen = *state.pen;
    const std::vector<uint32_t> pattern = CosmeticPattern(pen);
    const size_t segments = closed ? points.size() : points.size() - 1;
    Pixels pixels;
    const bool direct = DirectPixels(pixels);
    cairo_t* cr = direct ? nullptr : Cr();
    if (!direct && !cr) return;
    auto trace = [&](bool wantOn, COLORREF color) {
        {
            RunMerger runs([&](const Rect& run) {
                if (direct) pixels.Fill(run, color);
                else cairo_rectangle(cr, run.left, run.top, run.right - run.left, run.bottom - run.top);
            });
            uint64_t phase = 0;
            const auto sink = [&](const Rect& run, bool isOn) {
                if (isOn == wantOn) runs.Add(run);
            };
            const auto add = [&](const Rect& run) { runs.Add(run); };
            ColumnSpan column;
            for (size_t i = 0; i < segments; ++i) {
                const Point a = points[i], b = points[(i + 1) % points.size()];
                // One colour, so the order in which the pixels go in does not matter.
                if (direct && pattern.empty()) {
                    if (column.Extend(a, b)) continue;
                    column.Close(Bounds(), add);
                    if (a.x == b.x) {
                        column.Start(a, b);
                        continue;
                    }
                    if (pixels.Diagonal(a, b, color)) continue;
                }
                TraceLine(a, b, Bounds(), pattern, phase, sink);
            }
            column.Close(Bounds(), add);
        }
        if (!direct) {
            SetColor(cr, color);
            FillPath(cr);
        }
    };
    if (!pattern.empty() && state.bkMode == OPAQUE) trace(false, state.bkColor);
    trace(true, pen.color);
    if (direct) cairo_surface_mark_dirty(Surface());
    else Done();
}

// Wide lines on a raster. A solid line with round joins and caps is first folded where it runs
// back and forth along one straight line: it covers the same points, and a curve denser than the
// pixels becomes a few segments per column (Cairo's rasteriser may still round an edge pixel
// differently where the dropped segments crossed other edges). Cairo then strokes the whole line
// at once, as before: where the edges of overlapping pieces cross, its rasteriser sets pixels that
// no piece alone sets, so stroking in pieces would change the picture. The dashes are handed over
// as they are cut, without keeping them.
void CairoTarget::StrokeWideRaster(std::span<const Point> points, bool closed, const PenDesc& pen) {
    cairo_t* cr = Cr();
    if (!cr) return;
    const double width = std::min<double>(pen.width, kMaxPenWidth);
    const BoxD box = SafeBox(Bounds(), 6 * width + 16);
    const std::vector<double> pattern = GeometricPattern(pen, width);
    double period = 0;
    for (double d : pattern) period += d;
    const bool solid = pattern.empty() || !(period >= 2.0);
    const bool round = PenCap(pen) == CAIRO_LINE_CAP_ROUND && PenJoin(pen) == CAIRO_LINE_JOIN_ROUND;

    std::vector<Point> folded;
    if (solid && round) {
        folded = FoldCollinear(points);
        points = folded;
    }
    std::vector<Vec2> path;
    path.reserve(points.size() + 1);
    for (const Point& p : points) path.push_back(Vec2{p.x + 0.5, p.y + 0.5});
    if (path.size() < 2) return;
    auto addPath = [&](std::span<const Vec2> piece) {
        cairo_move_to(cr, piece[0].x, piece[0].y);
        for (size_t i = 1; i < piece.size(); ++i) cairo_line_to(cr, piece[i].x, piece[i].y);
    };
    const bool allInside = std::all_of(path.begin(), path.end(), [&](Vec2 p) { return box.Contains(p); });
    if (closed && pattern.empty() && allInside) {
        addPath(path);
        cairo_close_path(cr);
    } else {
        if (closed) path.push_back(path.front());
        if (!solid) {
            SetPenStroke(cr, pen, width);
            StrokeVisibleDashes(cr, Bounds(), m_clip ? Intersection(*m_clip, Bounds()) : Bounds(), path, pattern, box);
            Done();
            return;
        }
        ForEachDash(path, pattern, box, addPath);
    }
    SetPenStroke(cr, pen, width);
    StrokePath(cr);
    Done();
}

// A vector page gets the same line from pixel centre to pixel centre as a one-pixel path, with the
// pattern running on across the segments as the pixel routine runs it.
void CairoTarget::StrokeCosmetic(std::span<const Point> points, bool closed, const DcState& state) {
    const PenDesc& pen = *state.pen;
    cairo_t* cr = Cr();
    if (!cr) return;
    std::vector<Vec2> path;
    path.reserve(points.size() + 1);
    for (const Point& p : points) path.push_back(Vec2{p.x + 0.5, p.y + 0.5});
    if (closed) path.push_back(path.front());
    const BoxD box = SafeBox(Bounds(), 16);
    const std::vector<uint32_t> runs = CosmeticPattern(pen);
    const std::vector<double> pattern(runs.begin(), runs.end());
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    const ClippedPolyline line = ClipPolyline(path, box);
    if (!pattern.empty() && state.bkMode == OPAQUE) {
        SetColor(cr, state.bkColor);
        StrokeOnPage(cr, line, {});
    }
    SetColor(cr, pen.color);
    StrokeOnPage(cr, line, pattern);
    Done();
}

void CairoTarget::LineTo(Point from, Point to, const DcState& state) {
    const Point points[] = {from, to};
    DrawPenPath(points, false, state);
}

void CairoTarget::Polyline(std::span<const Point> points, const DcState& state) {
    DrawPenPath(points, false, state);
}

void CairoTarget::FillDevicePolygon(std::span<const Vec2> points, COLORREF color, bool winding) {
    cairo_t* cr = Cr();
    if (!cr || points.size() < 3) return;
    std::vector<Vec2> shifted;
    shifted.reserve(points.size());
    for (const Vec2& p : points) shifted.push_back(Vec2{p.x + kFillShift, p.y + kFillShift});
    const std::vector<Vec2> clipped = ClipPolygon(std::move(shifted), SafeBox(Bounds(), 16));
    if (clipped.size() < 3) return;
    cairo_move_to(cr, clipped[0].x, clipped[0].y);
    for (size_t i = 1; i < clipped.size(); ++i) cairo_line_to(cr, clipped[i].x, clipped[i].y);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    SetColor(cr, color);
    FillPath(cr);
    Done();
}

void CairoTarget::DrawFigure(std::span<const Point> outline, const DcState& state) {
    Pixels pixels;
    if (state.brush->style == BS_SOLID && outline.size() >= 3 && DirectPixels(pixels) &&
        FillRectilinear(outline, state.polyFillMode == WINDING, Bounds(),
                        [&](const Rect& box) { pixels.Fill(box, state.brush->color); })) {
        cairo_surface_mark_dirty(Surface());
    } else if (state.brush->style == BS_SOLID) {
        // On a raster, an outline that runs up and down columns or rows many times over is filled
        // from its turning points alone: every pixel centre keeps its winding number, though
        // Cairo's rasteriser may round an edge pixel where such stretches crossed other edges.
        std::vector<Point> folded;
        const std::span<const Point> corners = m_mode == Mode::Raster ? (folded = FoldAxisRuns(outline)) : outline;
        std::vector<Vec2> fill;
        fill.reserve(corners.size());
        for (const Point& p : corners) fill.push_back(Vec2{static_cast<double>(p.x), static_cast<double>(p.y)});
        FillDevicePolygon(fill, state.brush->color, state.polyFillMode == WINDING);
    }
    DrawPenPath(outline, true, state);
}

void CairoTarget::Polygon(std::span<const Point> points, const DcState& state) {
    DrawFigure(points, state);
}

void CairoTarget::Rectangle(const Rect& box, const DcState& state) {
    const Point outline[] = {{box.left, box.top}, {box.right - 1, box.top}, {box.right - 1, box.bottom - 1}, {box.left, box.bottom - 1}};
    DcState filled = state;
    filled.polyFillMode = WINDING;
    DrawFigure(outline, filled);
}

void CairoTarget::Ellipse(const Rect& box, const DcState& state) {
    if (m_mode == Mode::Vector && PageEllipse(box, state)) return;
    // The outline passes through the centres of the box's outermost pixels.
    const double cx = (static_cast<double>(box.left) + box.right - 1) / 2;
    const double cy = (static_cast<double>(box.top) + box.bottom - 1) / 2;
    const double rx = (static_cast<double>(box.right) - box.left - 1) / 2;
    const double ry = (static_cast<double>(box.bottom) - box.top - 1) / 2;
    // Points in multiples of four keep the figure symmetric; far-away parts are clipped later.
    const double around = std::numbers::pi * (rx + ry);
    const int quarter = static_cast<int>(std::clamp(std::ceil(around / 8), 2.0, 1024.0));
    const int count = 4 * quarter;
    std::vector<Point> outline;
    outline.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double angle = 2 * std::numbers::pi * i / count;
        const double x = std::clamp(std::round(cx + rx * std::cos(angle)), -2147483648.0, 2147483647.0);
        const double y = std::clamp(std::round(cy + ry * std::sin(angle)), -2147483648.0, 2147483647.0);
        const Point p{static_cast<int>(x), static_cast<int>(y)};
        if (outline.empty() || !(outline.back() == p)) outline.push_back(p);
    }
    if (outline.size() > 1 && outline.back() == outline.front()) outline.pop_back();
    if (outline.size() == 1) outline.push_back(outline.front());
    DcState filled = state;
    filled.polyFillMode = WINDING;
    DrawFigure(outline, filled);
}

// The raster outline as a true ellipse: through the centres of the box's outermost pixels, filled
// as a polygon through them is. False, having drawn nothing, when the box reaches too far.
bool CairoTarget::PageEllipse(const Rect& box, const DcState& state) {
    const PenDesc& pen = *state.pen;
    const double width = pen.IsGeometric() ? std::min<double>(pen.width, kMaxPenWidth) : 1;
    const BoxD reach = SafeBox(Bounds(), kPageReach);
    if (!reach.Contains(Vec2{box.left - width, box.top - width}) || !reach.Contains(Vec2{box.right + width, box.bottom + width}))
        return false;
    cairo_t* cr = Cr();
    if (!cr) return true;
    const double cx = (static_cast<double>(box.left) + box.right - 1) / 2;
    const double cy = (static_cast<double>(box.top) + box.bottom - 1) / 2;
    const double rx = (static_cast<double>(box.right) - box.left - 1) / 2;
    const double ry = (static_cast<double>(box.bottom) - box.top - 1) / 2;
    if (state.brush->style == BS_SOLID) {
        const std::vector<Vec2> fill = EllipseBezier(Vec2{cx + kFillShift, cy + kFillShift}, rx, ry);
        cairo_move_to(cr, fill[0].x, fill[0].y);
        for (size_t i = 1; i + 2 < fill.size(); i += 3)
            cairo_curve_to(cr, fill[i].x, fill[i].y, fill[i + 1].x, fill[i + 1].y, fill[i + 2].x, fill[i + 2].y);
        cairo_close_path(cr);
        SetColor(cr, state.brush->color);
        FillPath(cr);
    }
    if (pen.Kind() != PS_NULL) {
        std::vector<Vec2> outline = EllipseBezier(Vec2{cx + 0.5, cy + 0.5}, rx, ry);
        const double around = PolylineLength(FlattenBezier(outline));
        const ClippedPolyline line = WholeLine(std::move(outline), around);
        if (pen.IsGeometric()) {
            SetPenStroke(cr, pen, width);
            StrokeOnPage(cr, line, GeometricPattern(pen, width), true, true);
        } else {
            const std::vector<uint32_t> runs = CosmeticPattern(pen);
            const std::vector<double> pattern(runs.begin(), runs.end());
            cairo_set_line_width(cr, 1);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            if (!pattern.empty() && state.bkMode == OPAQUE) {
                SetColor(cr, state.bkColor);
                StrokeOnPage(cr, line, {}, true, true);
            }
            SetColor(cr, pen.color);
            StrokeOnPage(cr, line, pattern, true, true);
        }
    }
    Done();
    return true;
}

void CairoTarget::FillRect(const Rect& box, COLORREF color) {
    cairo_t* cr = Cr();
    if (!cr) return;
    const Rect b = Bounds();
    const int left = std::max(box.left, b.left), right = std::min(box.right, b.right);
    const int top = std::max(box.top, b.top), bottom = std::min(box.bottom, b.bottom);
    if (right <= left || bottom <= top) return;
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    SetColor(cr, color);
    FillPath(cr);
    Done();
}

void CairoTarget::FlushText() {
    if (!m_glyphBatch.Empty()) m_glyphBatch.Flush(m_surface, m_clip.value_or(Bounds()));
}

// A text of the face's own glyphs at whole pixels in an opaque colour, unturned, goes into the
// collected batch instead of through Cairo; false for anything the batch cannot take as Cairo
// would draw it.
bool CairoTarget::CollectText(const ShapedText& shaped, double originX, double baselineY, uint32_t colorRgb) {
    if (m_mode != Mode::Raster || !m_toSurface.IsIdentity() || !shaped.IsSimpleRun() ||
        !GlyphBatch::Takes(m_surface))
        return false;
    cairo_scaled_font_t* font = shaped.ScaledFont();
    if (font == nullptr) return false;
    // Cairo leaves out every glyph whose origin lies beyond the clip by ten times the font's scale
    // before it decides how to composite the rest (one glyph alone, or overlapping ones through a
    // mask): the same glyphs are left out here.
    const Rect bounds = Bounds();
    const Rect clip = m_clip.value_or(bounds);
    const Rect visible{std::max(clip.left, bounds.left), std::max(clip.top, bounds.top),
                       std::min(clip.right, bounds.right), std::min(clip.bottom, bounds.bottom)};
    if (visible.right <= visible.left || visible.bottom <= visible.top) return true;  // draws nothing
    cairo_matrix_t scale;
    cairo_scaled_font_get_font_matrix(font, &scale);  // the context adds only a translation
    const double margin = 10 * std::max(std::fabs(scale.xx) + std::fabs(scale.xy), std::fabs(scale.yx) + std::fabs(scale.yy));
    const double x1 = visible.left - margin, x2 = visible.right + margin;
    const double y1 = visible.top - margin, y2 = visible.bottom + margin;
    std::vector<GlyphBatch::Glyph>& glyphs = m_glyphScratch;
    glyphs.clear();
    for (const ShapedText::Glyph& g : shaped.SimpleRunGlyphs()) {
        const double x = originX + g.x, y = baselineY + g.y;
        if (!(x1 <= x && x <= x2 && y1 <= y && y <= y2)) continue;
        if (x != std::floor(x) || y != std::floor(y) || std::fabs(x) > kMaxCollectedOrigin ||
            std::fabs(y) > kMaxCollectedOrigin)
            return false;
        glyphs.push_back(GlyphBatch::Glyph{g.index, static_cast<int>(x), static_cast<int>(y)});
    }
    if (m_glyphBatch.Full()) FlushText();
    const uint32_t rgb = (uint32_t{GetRValue(colorRgb)} << 16) | (uint32_t{GetGValue(colorRgb)} << 8) | GetBValue(colorRgb);
    return m_glyphBatch.Add(font, glyphs, rgb);
}

void CairoTarget::DrawTextRun(double x, double y, std::u16string_view text, const RealizedFont& font, uint32_t align,
                               double angleDegrees, const DcState* background, uint32_t colorRgb, double alpha,
                               bool ownClip) {
    if (!m_surface) return;
    const ShapedText shaped = m_fonts.Shape(text, font);
    const double w = shaped.Width();
    const double h = font.CellHeight();
    // Text that cannot reach the picture is not drawn at all, which also keeps Cairo's
    // coordinates small.
    const double reach = w + h + 16;
    if (!(x > -reach && x < m_width + reach && y > -reach && y < m_height + reach)) return;

    double dx = 0, dy = 0;
    switch (align & TA_CENTER) {
        case TA_RIGHT: dx = -w; break;
        case TA_CENTER: dx = -std::floor(w / 2); break;
        default: break;
    }
    switch (align & TA_BASELINE) {
        case TA_BOTTOM: dy = -h; break;
        case TA_BASELINE: dy = -font.ascent; break;
        default: break;
    }
    const double baseline = dy + font.ascent;
    if (!ownClip && angleDegrees == 0 && background == nullptr && alpha == 1.0 && !font.logFont.lfUnderline &&
        !font.logFont.lfStrikeOut && CollectText(shaped, x + dx, y + baseline, colorRgb))
        return;

    cairo_t* cr = Cr();
    if (!cr) return;
    cairo_translate(cr, x, y);
    // Escapement turns counter-clockwise on the screen, so 90 degrees reads upward.
    if (angleDegrees != 0) cairo_rotate(cr, -angleDegrees * std::numbers::pi / 180);
    if (background) {
        cairo_rectangle(cr, dx, dy, w, h);
        SetColor(cr, background->bkColor);
        FillPath(cr);
    }
    cairo_set_source_rgba(cr, GetRValue(colorRgb) / 255.0, GetGValue(colorRgb) / 255.0, GetBValue(colorRgb) / 255.0, alpha);
    if (font.logFont.lfUnderline)
        cairo_rectangle(cr, dx, baseline + font.underlineOffset - font.underlineThickness / 2, w, font.underlineThickness);
    if (font.logFont.lfStrikeOut)
        cairo_rectangle(cr, dx, baseline - font.strikeOffset - font.strikeThickness / 2, w, font.strikeThickness);
    FillPath(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_translate(cr, dx, baseline);
    if (m_texts) m_texts->AddTextRun(cr, TextRun{text, font, shaped, colorRgb, alpha, w});
    else if (m_painter) m_painter->ShowText(cr, shaped, text);
    else shaped.Draw(cr);
    Done();
}

void CairoTarget::TextOut(Point origin, std::u16string_view text, const DcState& state) {
    const RealizedFont& font = m_fonts.Resolve(*state.font);
    DrawTextRun(origin.x, origin.y, text, font, state.textAlign, font.logFont.lfEscapement / 10.0,
                state.bkMode == OPAQUE ? &state : nullptr, state.textColor, 1.0);
}

// ---- Graphics primitives -----------------------------------------------------------------------

void CairoTarget::DrawGraphicsPath(std::vector<Vec2> device, const PenF& pen, const GraphicsState& state) {
    if (m_mode == Mode::Vector) {
        if (device.size() < 2) return;
        const BoxD box = SafeBox(Bounds(), 6 * GraphicsWidth(pen, state) + 16);
        const Vec2 ends[] = {device.front(), device[1], device.back(), device[device.size() - 2]};
        StrokeGraphicsOnPage(ClipPolyline(device, box), false, ends, pen, state);
        return;
    }
    cairo_t* cr = Cr();
    if (!cr || device.size() < 2) return;
    const double width = GraphicsWidth(pen, state);
    const BoxD box = SafeBox(Bounds(), 6 * width + 16);
    const std::vector<double> pattern = GraphicsPattern(pen, width);
    const DashedPath dashed = DashPolyline(device, pattern, box);
    if (Antialiased(state.smoothingMode)) cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    SetArgb(cr, pen.color);
    // Dashes are flat; the pen's caps belong to the two ends of the whole line.
    AddPieces(cr, dashed);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    StrokePath(cr);
    FillGraphicsCap(cr, pen.startCap, device.front(), device[1], width, box);
    if (dashed.endOn) FillGraphicsCap(cr, pen.endCap, device.back(), device[device.size() - 2], width, box);
    Done();
}

// A graphics line on a vector page, as DrawGraphicsPath draws it on pixels. `ends` are the start,
// the point the line leaves it towards, the end and the point it arrives from.
void CairoTarget::StrokeGraphicsOnPage(const ClippedPolyline& line, bool curved, const Vec2 (&ends)[4], const PenF& pen,
                                       const GraphicsState& state) {
    cairo_t* cr = Cr();
    if (!cr) return;
    const double width = GraphicsWidth(pen, state);
    const BoxD box = SafeBox(Bounds(), 6 * width + 16);
    const std::vector<double> pattern = GraphicsPattern(pen, width);
    if (Antialiased(state.smoothingMode)) cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    SetArgb(cr, pen.color);
    // Dashes are flat; the pen's caps belong to the two ends of the whole line.
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    StrokeOnPage(cr, line, pattern, curved);
    FillGraphicsCap(cr, pen.startCap, ends[0], ends[1], width, box);
    if (DashOnAt(pattern, line.length)) FillGraphicsCap(cr, pen.endCap, ends[2], ends[3], width, box);
    Done();
}

void CairoTarget::DrawLines(std::span<const PointF> points, const PenF& pen, const GraphicsState& state) {
    std::vector<Vec2> device;
    device.reserve(points.size());
    for (const PointF& p : points) {
        const Vec2 d = Apply(state.world, p.X, p.Y);
        device.push_back(Vec2{d.x + 0.5, d.y + 0.5});
    }
    DrawGraphicsPath(std::move(device), pen, state);
}

void CairoTarget::DrawCurve(std::span<const PointF> points, float tension, const PenF& pen, const GraphicsState& state) {
    std::vector<Vec2> device;
    device.reserve(points.size());
    for (const PointF& p : points) {
        const Vec2 d = Apply(state.world, p.X, p.Y);
        device.push_back(Vec2{d.x + 0.5, d.y + 0.5});
    }
    // The curve is built in device space, where an affine world transform leaves it the same.
    std::vector<Vec2> controls = CardinalBezier(device, tension);
    std::vector<Vec2> flat = FlattenBezier(controls);
    const BoxD reach = SafeBox(Bounds(), kPageReach);
    if (m_mode == Mode::Vector && std::all_of(controls.begin(), controls.end(), [&](Vec2 c) { return reach.Contains(c); })) {
        // Measured along the flattened curve, so that the pattern ends as it does on pixels;
        // the caps point along the curve's tangents at its ends.
        const size_t n = controls.size();
        const auto away = [](Vec2 end, Vec2 tangent, Vec2 chord) {
            return tangent.x == end.x && tangent.y == end.y ? chord : tangent;
        };
        const Vec2 ends[] = {controls.front(), away(controls.front(), controls[1], flat[1]), controls.back(),
                             away(controls.back(), controls[n - 2], flat[flat.size() - 2])};
        const double length = PolylineLength(flat);
        StrokeGraphicsOnPage(WholeLine(std::move(controls), length), true, ends, pen, state);
        return;
    }
    DrawGraphicsPath(std::move(flat), pen, state);
}

void CairoTarget::FillRectangle(const RectF& rect, ARGB color, const GraphicsState& state) {
    cairo_t* cr = Cr();
    if (!cr) return;
    const Vec2 corners[] = {Apply(state.world, rect.X, rect.Y), Apply(state.world, rect.X + rect.Width, rect.Y),
                            Apply(state.world, rect.X + rect.Width, rect.Y + rect.Height),
                            Apply(state.world, rect.X, rect.Y + rect.Height)};
    const bool smooth = Antialiased(state.smoothingMode);
    std::vector<Vec2> poly;
    for (const Vec2& c : corners) poly.push_back(Vec2{c.x + (smooth ? 0.5 : kFillShift), c.y + (smooth ? 0.5 : kFillShift)});
    poly = ClipPolygon(std::move(poly), SafeBox(Bounds(), 16));
    if (poly.size() < 3) return;
    if (smooth) cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_move_to(cr, poly[0].x, poly[0].y);
    for (size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
    cairo_close_path(cr);
    SetArgb(cr, color);
    FillPath(cr);
    Done();
}

void CairoTarget::DrawString(std::u16string_view text, const LogFont& logFont, const RectF& layout,
                              const StringFormat& format, ARGB color, const GraphicsState& state) {
    if (!m_surface) return;
    const RealizedFont& font = m_fonts.Resolve(logFont);
    const StringLayout placed = LayoutString(text, layout, format, font.CellHeight(), [&](std::u16string_view line) {
        return m_fonts.Shape(line, font).Width();
    });
    const Matrix& m = state.world;
    // Text angle and scale come from the world transform; lines are placed along it.
    const double angle = -std::atan2(m.m12, m.m11) * 180 / std::numbers::pi;
    const bool clip = layout.Width > 0 && layout.Height > 0;
    for (const StringLine& line : placed.lines) {
        if (line.text.empty()) continue;
        const Vec2 at = Apply(m, line.x, line.y);
        if (clip) {
            cairo_t* cr = Cr();
            cairo_save(cr);
            const Matrix clipSpace = m.Then(m_toSurface);
            cairo_matrix_t world;
            cairo_matrix_init(&world, clipSpace.m11, clipSpace.m12, clipSpace.m21, clipSpace.m22, clipSpace.dx,
                              clipSpace.dy);
            cairo_set_matrix(cr, &world);
            const RectF visible = WorldPartReaching(layout, m, SafeBox(Bounds(), 16));
            cairo_rectangle(cr, visible.X, visible.Y, visible.Width, visible.Height);
            ResetMatrix(cr);
            ClipPath(cr);
            DrawTextRun(at.x, at.y, line.text, font, TA_LEFT | TA_TOP, angle, nullptr,
                        RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF), ((color >> 24) & 0xFF) / 255.0,
                        true);
            if (m_cr) {
                cairo_restore(m_cr);
                ApplyClip(m_cr);
            }
        } else {
            DrawTextRun(at.x, at.y, line.text, font, TA_LEFT | TA_TOP, angle, nullptr,
                        RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF), ((color >> 24) & 0xFF) / 255.0);
        }
    }
}

}  // namespace platform
