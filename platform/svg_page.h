// An SVG document drawn through Cairo's SVG surface, with the texts kept as text elements instead
// of glyph outlines, so that a reader can search, select and edit them.
//
// Cairo writes only outlines for glyphs. Each text run is therefore drawn as a place holder that
// Cairo keeps in its place in the drawing order and inside its clip: a one-pixel image stretched
// over the run's box, whose only content is a URI naming the run. When the page is finished, each
// place holder is replaced by the run's text element.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/cairo_target.h"

namespace platform {

class SvgPage final : public TextRunSink {
public:
    // A page of width × height pixels, its user unit the pixel.
    SvgPage(int width, int height);
    ~SvgPage() override;
    SvgPage(const SvgPage&) = delete;
    SvgPage& operator=(const SvgPage&) = delete;

    // What to draw on; null when Cairo could not make it.
    cairo_surface_t* Surface() const { return m_surface; }

    void AddTextRun(cairo_t* cr, const TextRun& run) override;

    // Ends the page: the whole document, or none when Cairo failed or a place holder could not be
    // replaced. Every context and target drawing on the surface must be gone by then.
    std::optional<std::string> Finish();

private:
    std::string m_svg;
    std::vector<std::string> m_texts;   // the text element of each run, by its number
    std::deque<std::string> m_uris;     // the place holders' URIs, which Cairo does not copy
    cairo_surface_t* m_surface = nullptr;
};

// `text` with the characters that XML gives a meaning escaped, and those it does not allow
// replaced by U+FFFD.
std::string EscapeXml(std::string_view text);

}  // namespace platform
