#include "platform/svg_page.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "platform/font_engine.h"

namespace platform {

namespace {

constexpr std::string_view kHolderScheme = "tulvar-text:";

// Cairo calls this from C: nothing may escape it.
cairo_status_t AppendText(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

// A thousandth of a pixel is finer than any reader shows.
std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    std::string s(buffer);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

size_t CodePoints(std::u16string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;
        ++count;
    }
    return count;
}

std::string TextElement(const cairo_matrix_t& m, const TextRun& run) {
    std::string e = "<text transform=\"matrix(";
    for (const double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) {
        e += Number(v);
        e += ',';
    }
    e.back() = ')';
    e += "\" x=\"";
    // Each character at the place it was shaped to, where there is one glyph to a character, so
    // that the text keeps its measured width in any reader with the same face.
    const std::vector<ShapedText::Glyph> glyphs = run.shaped.Glyphs();
    if (run.shaped.IsSimpleRun() && glyphs.size() == CodePoints(run.text)) {
        for (const ShapedText::Glyph& g : glyphs) {
            e += Number(g.x);
            e += ' ';
        }
        e.pop_back();
    } else {
        e += '0';
    }
    e += "\" y=\"0\" style=\"font-family:'";
    e += EscapeXml(run.font.family);
    e += "';font-size:";
    e += Number(run.font.ppem);
    e += "px";
    if (run.font.weight != 400) e += ";font-weight:" + std::to_string(std::clamp(run.font.weight, 100, 900));
    if (run.font.italic) e += ";font-style:italic";
    char fill[64];
    std::snprintf(fill, sizeof fill, ";fill:rgb(%u,%u,%u)", run.rgb & 0xFF, (run.rgb >> 8) & 0xFF, (run.rgb >> 16) & 0xFF);
    e += fill;
    if (run.alpha < 1) {
        e += ";fill-opacity:";
        e += Number(run.alpha);
    }
    e += ";white-space:pre\" xml:space=\"preserve\">";
    e += EscapeXml(ToUtf8(run.text));
    e += "</text>";
    return e;
}

// The value of attribute `name` in the element that spans [begin, end) of `svg`.
std::optional<std::string_view> Attribute(std::string_view svg, size_t begin, size_t end, std::string_view name) {
    const std::string_view element = svg.substr(begin, end - begin);
    std::string key(1, ' ');
    key.append(name).append("=\"");
    const size_t at = element.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t from = at + key.size();
    const size_t to = element.find('"', from);
    if (to == std::string_view::npos) return std::nullopt;
    return element.substr(from, to - from);
}

// The element around `at`: from its '<' to just past its "/>" and the line break after it.
std::optional<std::pair<size_t, size_t>> ElementAround(std::string_view svg, size_t at) {
    const size_t begin = svg.rfind('<', at);
    size_t end = svg.find("/>", at);
    if (begin == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
    end += 2;
    if (end < svg.size() && svg[end] == '\n') ++end;
    return std::pair{begin, end};
}

// Cairo numbers surfaces across the process, so the page's group would be "surface1" in one
// export and "surface7" in the next: the same chart is made the same file by numbering the
// surfaces of each document from 1, in the order they appear.
std::string NumberSurfacesFromOne(const std::string& svg) {
    constexpr std::string_view kName = "surface";
    std::map<std::string, std::string, std::less<>> renamed;
    std::string out;
    out.reserve(svg.size());
    size_t copied = 0;
    for (size_t at = svg.find(kName); at != std::string::npos; at = svg.find(kName, at + 1)) {
        // Only the ids: id="surfaceN" and references url(#surfaceN) or "#surfaceN".
        if (at == 0 || (svg[at - 1] != '"' && svg[at - 1] != '#')) continue;
        size_t end = at + kName.size();
        while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9') ++end;
        if (end == at + kName.size()) continue;
        const std::string_view old = std::string_view(svg).substr(at, end - at);
        auto found = renamed.find(old);
        if (found == renamed.end())
            found = renamed.emplace(std::string(old), std::string(kName) + std::to_string(renamed.size() + 1)).first;
        out.append(svg, copied, at - copied);
        out += found->second;
        copied = end;
    }
    out.append(svg, copied, std::string::npos);
    return out;
}

}  // namespace

std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out += "\xEF\xBF\xBD";
                else out += c;
        }
    }
    return out;
}

SvgPage::SvgPage(int width, int height) {
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(AppendText, &m_svg, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    m_surface = surface;
}

SvgPage::~SvgPage() {
    if (m_surface) cairo_surface_destroy(m_surface);
}

void SvgPage::AddTextRun(cairo_t* cr, const TextRun& run) {
    // The surface keeps what it draws; the URI must live until the page is finished.
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> holder(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), cairo_surface_destroy);
    const std::string& uri = m_uris.emplace_back(std::string(kHolderScheme) + std::to_string(m_texts.size()));
    if (cairo_surface_set_mime_data(holder.get(), CAIRO_MIME_TYPE_URI, reinterpret_cast<const unsigned char*>(uri.data()),
                                    uri.size(), nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
        run.shaped.Draw(cr);
        return;
    }
    cairo_matrix_t origin;
    cairo_get_matrix(cr, &origin);
    m_texts.push_back(TextElement(origin, run));
    // Over the run's box, so that Cairo drops it only where the run's box is clipped away.
    cairo_save(cr);
    cairo_translate(cr, 0, -run.font.ascent);
    cairo_scale(cr, std::max(run.width, 1.0), std::max(run.font.CellHeight(), 1));
    cairo_set_source_surface(cr, holder.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

std::optional<std::string> SvgPage::Finish() {
    if (!m_surface) return std::nullopt;
    cairo_surface_finish(m_surface);
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    // Cairo defines each place holder's image once ("<image id=... xlink:href=URI/>") and draws
    // it with "<use xlink:href="#ID" .../>": the definitions go, each use becomes its text. Both
    // passes are linear: a page may hold a great many texts.
    std::map<std::string, size_t, std::less<>> textOfImage;
    std::string defined;
    defined.reserve(m_svg.size());
    size_t copied = 0;
    for (size_t at = m_svg.find(kHolderScheme); at != std::string::npos; at = m_svg.find(kHolderScheme, copied)) {
        const auto element = ElementAround(m_svg, at);
        if (!element || element->first < copied) return std::nullopt;
        const auto id = Attribute(m_svg, element->first, element->second, "id");
        const auto uri = Attribute(m_svg, element->first, element->second, "xlink:href");
        if (!id || !uri || m_svg.compare(element->first, 6, "<image") != 0) return std::nullopt;
        size_t text = 0;
        if (std::sscanf(std::string(uri->substr(kHolderScheme.size())).c_str(), "%zu", &text) != 1 ||
            text >= m_texts.size())
            return std::nullopt;
        textOfImage.emplace(std::string(1, '#').append(*id), text);
        defined.append(m_svg, copied, element->first - copied);
        copied = element->second;
    }
    defined.append(m_svg, copied, std::string::npos);
    std::string().swap(m_svg);

    std::string out;
    out.reserve(defined.size() + m_texts.size() * 160);
    copied = 0;
    const std::string_view useTag = "<use xlink:href=\"";
    for (size_t at = defined.find(useTag); at != std::string::npos; at = defined.find(useTag, at + 1)) {
        const size_t from = at + useTag.size();
        const size_t to = defined.find('"', from);
        if (to == std::string::npos) return std::nullopt;
        const auto found = textOfImage.find(std::string_view(defined).substr(from, to - from));
        if (found == textOfImage.end()) continue;
        const size_t end = defined.find("/>", to);
        if (end == std::string::npos) return std::nullopt;
        out.append(defined, copied, at - copied);
        out += m_texts[found->second];
        copied = end + 2;
    }
    out.append(defined, copied, std::string::npos);
    return NumberSurfacesFromOne(out);
}

}  // namespace platform
