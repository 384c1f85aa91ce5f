#include "pdflib/pdf_page.h"

#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "pdflib/pdf_fonts.h"
#include "pdflib/pdf_numbers.h"
#include "platform/font_engine.h"

namespace pdflib {

namespace {

struct PathFree {
    void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};
using Path = std::unique_ptr<cairo_path_t, PathFree>;

// Cairo's lock on a scaled font's FreeType face.
struct FaceLock {
    explicit FaceLock(cairo_scaled_font_t* font) : font(font), face(cairo_ft_scaled_font_lock_face(font)) {}
    ~FaceLock() {
        if (face != nullptr) cairo_ft_scaled_font_unlock_face(font);
    }
    FaceLock(const FaceLock&) = delete;
    FaceLock& operator=(const FaceLock&) = delete;
    cairo_scaled_font_t* font;
    FT_Face face;
};

// The current path in device space, exactly as Cairo holds it; null when the context failed.
Path DevicePath(cairo_t* cr) {
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_identity_matrix(cr);
    Path path(cairo_copy_path(cr));
    cairo_set_matrix(cr, &user);
    if (path && path->status != CAIRO_STATUS_SUCCESS) path.reset();
    return path;
}

void AppendPoint(std::string& out, const cairo_matrix_t& m, double x, double y) {
    cairo_matrix_transform_point(&m, &x, &y);
    AppendCoordinate(out, x);
    out += ' ';
    AppendCoordinate(out, y);
    out += ' ';
}

// A path that the surface writes as one "re": an axis-aligned box of a move and three lines that
// is closed, or of four lines back to the start, closed or not (a reader then closes it).
bool IsBox(const cairo_path_t& path, double (&box)[4]) {
    const cairo_path_data_t* d = path.data;
    const int n = path.num_data;
    double x[5], y[5];
    int points = 0, i = 0;
    for (; i < n && points < 5; i += d[i].header.length) {
        const auto type = d[i].header.type;
        if (type == CAIRO_PATH_CLOSE_PATH || (type == CAIRO_PATH_MOVE_TO && points > 0)) break;
        if (type == CAIRO_PATH_CURVE_TO) return false;
        x[points] = d[i + 1].point.x, y[points] = d[i + 1].point.y;
        ++points;
    }
    const bool closed = i < n && d[i].header.type == CAIRO_PATH_CLOSE_PATH;
    if (closed) i += d[i].header.length;
    // What may follow: the move to the start that Cairo adds after a close, and nothing else.
    if (i < n && !(d[i].header.type == CAIRO_PATH_MOVE_TO && i + d[i].header.length == n)) return false;
    if (points == 5) {
        if (x[4] != x[0] || y[4] != y[0]) return false;
    } else if (points != 4 || !closed) {
        return false;
    }
    const bool across = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
    const bool down = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
    if (!across && !down) return false;
    box[0] = std::min(x[0], x[2]), box[1] = std::min(y[0], y[2]);
    box[2] = std::max(x[0], x[2]), box[3] = std::max(y[0], y[2]);
    return true;
}

// Writes `path` (device space) through `m`. Cairo strokes nothing for a sub-path that never
// leaves its start unless its caps are round, while a reader would draw its caps: `roundCaps`
// false leaves such lines and closes out, as the surface does.
void AppendPath(std::string& out, const cairo_path_t& path, const cairo_matrix_t& m, bool roundCaps) {
    double box[4];
    if ((m.xy == 0 && m.yx == 0) || (m.xx == 0 && m.yy == 0)) {
        if (IsBox(path, box)) {
            double x1 = box[0], y1 = box[1], x2 = box[2], y2 = box[3];
            cairo_matrix_transform_point(&m, &x1, &y1);
            cairo_matrix_transform_point(&m, &x2, &y2);
            AppendCoordinate(out, x1), out += ' ', AppendCoordinate(out, y1), out += ' ';
            AppendCoordinate(out, x2 - x1), out += ' ', AppendCoordinate(out, y2 - y1);
            out += " re ";
            return;
        }
    }
    double moveX = 0, moveY = 0;
    bool hasSubPath = false;
    for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t* p = &path.data[i];
        switch (p->header.type) {
            case CAIRO_PATH_MOVE_TO: {
                // A move that only ends the path or is followed by another move (Cairo adds one
                // after each close) starts nothing.
                const int next = i + p->header.length;
                if (next >= path.num_data || path.data[next].header.type == CAIRO_PATH_MOVE_TO) break;
                moveX = p[1].point.x, moveY = p[1].point.y;
                hasSubPath = false;
                if (!out.empty() && out.back() != '\n') out += '\n';
                AppendPoint(out, m, moveX, moveY);
                out += "m ";
                break;
            }
            case CAIRO_PATH_LINE_TO:
                if (!roundCaps && !hasSubPath && p[1].point.x == moveX && p[1].point.y == moveY) break;
                hasSubPath = true;
                AppendPoint(out, m, p[1].point.x, p[1].point.y);
                out += "l ";
                break;
            case CAIRO_PATH_CURVE_TO:
                hasSubPath = true;
                AppendPoint(out, m, p[1].point.x, p[1].point.y);
                AppendPoint(out, m, p[2].point.x, p[2].point.y);
                AppendPoint(out, m, p[3].point.x, p[3].point.y);
                out += "c ";
                break;
            case CAIRO_PATH_CLOSE_PATH:
                if (!roundCaps && !hasSubPath) break;
                out += "h\n";
                break;
        }
    }
}

int PdfCap(cairo_line_cap_t cap) { return cap == CAIRO_LINE_CAP_ROUND ? 1 : cap == CAIRO_LINE_CAP_SQUARE ? 2 : 0; }
int PdfJoin(cairo_line_join_t join) { return join == CAIRO_LINE_JOIN_ROUND ? 1 : join == CAIRO_LINE_JOIN_BEVEL ? 2 : 0; }

// Cairo replaces a dash pattern finer than its tolerance by an approximation of its coverage
// before it strokes; such a stroke is left to Cairo.
bool DashesBelowTolerance(cairo_t* cr, const std::vector<double>& dash) {
    if (dash.empty()) return false;
    double period = 0;
    for (double d : dash) period += d;
    if (dash.size() % 2) period *= 2;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double reach = (std::fabs(m.xx) + std::fabs(m.xy) + std::fabs(m.yx) + std::fabs(m.yy)) * period;
    return reach < 4 * cairo_get_tolerance(cr);
}

}  // namespace

// Zero-length dashes are folded into the gaps around them; an odd pattern is written out twice
// first, so that each entry is either on or off.
bool DashesForReader(std::vector<double>& dash, double& offset, bool flatCaps) {
    if (dash.empty() || !flatCaps) return true;
    if (dash.size() % 2) {
        const std::vector<double> once = dash;
        dash.insert(dash.end(), once.begin(), once.end());
    }
    for (size_t i = 0; i < dash.size(); i += 2) {
        if (dash[i] != 0) continue;
        if (i == 0) {
            if (dash.size() == 2) return false;
            // Bring the last on-off pair to the front, so that the zero has a gap before it.
            std::rotate(dash.begin(), dash.end() - 2, dash.end());
            offset += dash[0] + dash[1];
            i = 2;
        }
        dash[i - 1] += dash[i + 1];
        dash.erase(dash.begin() + static_cast<std::ptrdiff_t>(i), dash.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        // The rotation may have brought a zero to the front. Elsewhere the entry that took the
        // folded one's place is passed over, as the surface passes it over.
        if (i == 2) i = static_cast<size_t>(-2);
    }
    return true;
}

PdfPage::PdfPage(double height, PdfFonts& fonts) : m_fonts(fonts) {
    m_content.reserve(1 << 16);
    m_content += "1 0 0 -1 0 ";
    AppendPrecise(m_content, height);
    m_content += " cm\nq\n";
}

void PdfPage::ForgetState() {
    m_fill = m_stroke = Colour{};
    m_alpha = -1;
    m_lineStyle = false;
}

bool PdfPage::Source(cairo_t* cr, Colour& colour, double& alpha) {
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
        cairo_pattern_get_rgba(cairo_get_source(cr), &colour.r, &colour.g, &colour.b, &alpha) != CAIRO_STATUS_SUCCESS) {
        m_failed = true;
        return false;
    }
    return true;
}

void PdfPage::SelectColour(const Colour& colour, double alpha, bool stroking) {
    Colour& current = stroking ? m_stroke : m_fill;
    const auto found = std::find(m_alphas.begin(), m_alphas.end(), alpha);
    const int index = static_cast<int>(found - m_alphas.begin());
    if (found == m_alphas.end()) m_alphas.push_back(alpha);
    if (current == colour && m_alpha == index) return;
    AppendPrecise(m_content, colour.r), m_content += ' ';
    AppendPrecise(m_content, colour.g), m_content += ' ';
    AppendPrecise(m_content, colour.b);
    m_content += stroking ? " RG" : " rg";
    current = colour;
    if (m_alpha != index) {
        m_content += " /a";
        AppendInt(m_content, index);
        m_content += " gs";
        m_alpha = index;
    }
    m_content += '\n';
}

// A clip is written as the surface writes it, in a saved state of its own that the next clip
// ends; the state set inside is then gone too.
void PdfPage::EmitClip() {
    if (m_clip == m_writtenClip) return;
    m_content += "Q q\n";
    for (const std::string& path : m_clip) m_content += path;
    m_writtenClip = m_clip;
    ForgetState();
}

void PdfPage::Clip(cairo_t* cr) {
    const Path path = DevicePath(cr);
    if (!path) {
        m_failed = true;
        return;
    }
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    std::string clip;
    if (path->num_data == 0) clip = "0 0 m ";
    else AppendPath(clip, *path, identity, true);
    clip += cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_EVEN_ODD ? "W* n\n" : "W n\n";
    m_clip.push_back(std::move(clip));
}

void PdfPage::ResetClip() { m_clip.clear(); }

void PdfPage::Fill(cairo_t* cr) {
    Colour colour;
    double alpha;
    const Path path = DevicePath(cr);
    cairo_new_path(cr);
    if (!path || !Source(cr, colour, alpha)) {
        m_failed = true;
        return;
    }
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    m_path.clear();
    AppendPath(m_path, *path, identity, true);
    if (m_path.empty()) return;
    EmitClip();
    SelectColour(colour, alpha, false);
    m_content += m_path;
    m_content += cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_EVEN_ODD ? "f*\n" : "f\n";
}

void PdfPage::Stroke(cairo_t* cr) {
    Colour colour;
    double alpha;
    const Path path = DevicePath(cr);
    const double width = cairo_get_line_width(cr);
    const int count = cairo_get_dash_count(cr);
    std::vector<double> dash(static_cast<size_t>(std::max(count, 0)));
    double offset = 0;
    if (count > 0) cairo_get_dash(cr, dash.data(), &offset);
    cairo_new_path(cr);
    if (!path || !Source(cr, colour, alpha) || DashesBelowTolerance(cr, dash)) {
        m_failed = true;
        return;
    }
    if (!(width > 0) || path->num_data == 0) return;
    const cairo_line_cap_t cap = cairo_get_line_cap(cr);
    if (!DashesForReader(dash, offset, cap == CAIRO_LINE_CAP_BUTT)) return;

    // A user space other than the page's, up to a flip, goes in as the stroke's own matrix, so
    // that the pen keeps its shape; scaled so that its largest entry is 1, which keeps the path's
    // digits, with the pen scaled back instead.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    const bool ownMatrix = !(std::fabs(ctm.xx) == 1 && std::fabs(ctm.yy) == 1 && ctm.xy == 0 && ctm.yx == 0);
    double scale = 1;
    cairo_matrix_t pathTransform, m = ctm;
    cairo_matrix_init_identity(&pathTransform);
    if (ownMatrix) {
        m.x0 = m.y0 = 0;
        scale = std::max({std::fabs(m.xx), std::fabs(m.xy), std::fabs(m.yx), std::fabs(m.yy)});
        cairo_matrix_scale(&m, 1 / scale, 1 / scale);
        pathTransform = m;
        if (cairo_matrix_invert(&pathTransform) != CAIRO_STATUS_SUCCESS) {
            m_failed = true;
            return;
        }
    }
    m_path.clear();
    AppendPath(m_path, *path, pathTransform, cap == CAIRO_LINE_CAP_ROUND);
    if (m_path.empty()) return;
    EmitClip();
    SelectColour(colour, alpha, true);
    const double lineWidth = width * scale;
    const int pdfCap = PdfCap(cap), pdfJoin = PdfJoin(cairo_get_line_join(cr));
    const double miter = std::max(cairo_get_miter_limit(cr), 1.0);
    if (!m_lineStyle || m_lineWidth != lineWidth) {
        AppendPrecise(m_content, lineWidth);
        m_content += " w\n";
        m_lineWidth = lineWidth;
    }
    if (!m_lineStyle || m_cap != pdfCap) {
        AppendInt(m_content, pdfCap);
        m_content += " J\n";
        m_cap = pdfCap;
    }
    if (!m_lineStyle || m_join != pdfJoin) {
        AppendInt(m_content, pdfJoin);
        m_content += " j\n";
        m_join = pdfJoin;
    }
    std::string dashText;
    if (dash.empty()) {
        dashText = "[] 0 d\n";
    } else {
        dashText = "[";
        for (double d : dash) dashText += ' ', AppendPrecise(dashText, d * scale);
        dashText += "] ";
        AppendPrecise(dashText, offset * scale);
        dashText += " d\n";
    }
    // The surface sets a pattern again for every dashed stroke, and a solid one only after dashes.
    if (!m_lineStyle || !dash.empty() || m_dash != dashText) m_content += dashText;
    m_dash = dashText;
    if (!m_lineStyle || m_miter != miter) {
        AppendPrecise(m_content, miter);
        m_content += " M ";
        m_miter = miter;
    }
    m_lineStyle = true;
    if (ownMatrix) {
        m_content += "q ";
        for (double v : {m.xx, m.yx, m.xy, m.yy}) AppendPrecise(m_content, v), m_content += ' ';
        m_content += "0 0 cm\n";
    }
    m_content += m_path;
    m_content += ownMatrix ? "S Q\n" : "S\n";
}

void PdfPage::ShowText(cairo_t* cr, const platform::ShapedText& shaped, std::u16string_view text) {
    cairo_scaled_font_t* scaled = shaped.ScaledFont();
    Colour colour;
    double alpha;
    if (!shaped.IsSimpleRun() || scaled == nullptr || cairo_scaled_font_get_type(scaled) != CAIRO_FONT_TYPE_FT ||
        !Source(cr, colour, alpha)) {
        m_failed = true;
        return;
    }
    const std::span<const platform::ShapedText::Glyph> glyphs = shaped.SimpleRunGlyphs();
    if (glyphs.empty()) return;
    for (const auto& g : glyphs) {
        if (g.index > 0xFFFF) {
            m_failed = true;
            return;
        }
    }
    int font = -1;
    {
        const FaceLock face(scaled);
        if (face.face != nullptr) font = m_fonts.FaceFor(face.face);
        if (font >= 0) {
            // A run of the simple set has a glyph for each character, in order.
            const bool oneEach = glyphs.size() == text.size();
            for (size_t i = 0; i < glyphs.size(); ++i)
                m_fonts.UseGlyph(font, static_cast<uint32_t>(glyphs[i].index),
                                 oneEach ? platform::ToUtf8(text.substr(i, 1)) : std::string());
        }
    }
    if (font < 0) {
        m_failed = true;
        return;
    }

    // The text matrix: the font's matrix in the page's space with glyph space's y turned up.
    cairo_matrix_t fontMatrix, ctm, textMatrix, flip;
    cairo_scaled_font_get_font_matrix(scaled, &fontMatrix);
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_init_scale(&flip, 1, -1);
    cairo_matrix_multiply(&textMatrix, &fontMatrix, &ctm);
    cairo_matrix_multiply(&textMatrix, &flip, &textMatrix);
    textMatrix.x0 = textMatrix.y0 = 0;
    cairo_matrix_t toText = textMatrix;
    if (cairo_matrix_invert(&toText) != CAIRO_STATUS_SUCCESS) return;  // Cairo draws nothing either

    EmitClip();
    SelectColour(colour, alpha, false);
    m_content += "BT\n";
    // Glyphs go in strings positioned by their declared widths, with adjustments in thousandths
    // of the em rounded as the surface rounds them; a glyph off the line, or farther along than
    // an adjustment should reach, starts a new line of its own.
    constexpr double kTolerance = 0.001;
    std::string run;
    bool positioned = false;
    double originX = 0, originY = 0, penX = 0;
    bool fontSet = false;
    auto flush = [&] {
        if (run.empty()) return;
        m_content += positioned ? "[<" : "<";
        m_content += run;
        m_content += positioned ? ">]TJ\n" : ">Tj\n";
        run.clear();
        positioned = false;
    };
    static constexpr char kHex[] = "0123456789abcdef";
    bool started = false;
    for (const auto& g : glyphs) {
        double x = g.x, y = g.y;
        cairo_matrix_transform_point(&ctm, &x, &y);  // page space
        double tx = x - originX, ty = y - originY;
        cairo_matrix_transform_distance(&toText, &tx, &ty);
        if (!started || std::fabs(tx - penX) > 10 || std::fabs(ty) > kTolerance) {
            flush();
            originX = x, originY = y, penX = 0, tx = 0;
            for (double v : {textMatrix.xx, textMatrix.yx, textMatrix.xy, textMatrix.yy}) AppendPrecise(m_content, v), m_content += ' ';
            AppendPrecise(m_content, x), m_content += ' ';
            AppendPrecise(m_content, y);
            m_content += " Tm\n";
            if (!fontSet) {
                m_content += "/F";
                AppendInt(m_content, font);
                m_content += " 1 Tf\n";
                fontSet = true;
            }
            started = true;
        }
        if (std::fabs(tx - penX) > kTolerance) {
            const long adjust = std::lround(-1000 * (tx - penX));
            if (std::labs(adjust) >= 3) {
                run += '>';
                AppendInt(run, adjust);
                run += '<';
                positioned = true;
                penX -= static_cast<double>(adjust) / 1000;
            }
        }
        const uint32_t id = static_cast<uint32_t>(g.index);
        for (int shift = 12; shift >= 0; shift -= 4) run += kHex[(id >> shift) & 0xF];
        penX += m_fonts.Width(font, id) / 1000;
    }
    flush();
    m_content += "ET\n";
}

std::string PdfPage::Resources(const std::vector<int>& fontObjects) const {
    std::string out = "<< /ExtGState <<";
    for (size_t i = 0; i < m_alphas.size(); ++i) {
        out += " /a";
        AppendInt(out, static_cast<long long>(i));
        out += " << /CA ";
        AppendPrecise(out, m_alphas[i]);
        out += " /ca ";
        AppendPrecise(out, m_alphas[i]);
        out += " >>";
    }
    out += " >> /Font <<";
    for (size_t i = 0; i < fontObjects.size(); ++i) {
        out += " /F";
        AppendInt(out, static_cast<long long>(i));
        out += ' ';
        AppendInt(out, fontObjects[i]);
        out += " 0 R";
    }
    out += " >> >>";
    return out;
}

}  // namespace pdflib
