// The content of a one-page document as our own writer puts it together from a vector target's
// paint calls: the same operators, numbers and dash rules that Cairo's PDF surface writes for
// them, so that a reader renders the page as it rendered Cairo's.
#pragma once

#include <string>
#include <vector>

#include "platform/page_painter.h"

namespace pdflib {

class PdfFonts;

class PdfPage final : public platform::PagePainter {
public:
    // A page `height` points high; the painters' device space is the page's points, y down.
    // The texts' fonts go to `fonts`, which outlives the page.
    PdfPage(double height, PdfFonts& fonts);

    void Fill(cairo_t* cr) override;
    void Stroke(cairo_t* cr) override;
    void Clip(cairo_t* cr) override;
    void ResetClip() override;
    void ShowText(cairo_t* cr, const platform::ShapedText& shaped, std::u16string_view text) override;

    // False once anything was painted that this writer cannot write as Cairo would; the
    // document must then be written another way.
    bool Usable() const { return !m_failed; }
    // The whole content stream (uncompressed).
    std::string Content() const { return m_content + "Q\n"; }
    // The resources dictionary the content names, with the Type 0 fonts' object numbers.
    std::string Resources(const std::vector<int>& fontObjects) const;

private:
    struct Colour {
        double r = -1, g = -1, b = -1;
        bool operator==(const Colour&) const = default;
    };
    bool Source(cairo_t* cr, Colour& colour, double& alpha);
    void SelectColour(const Colour& colour, double alpha, bool stroking);
    void EmitClip();
    void ForgetState();

    std::string m_content;
    std::string m_path;  // the path being painted
    PdfFonts& m_fonts;
    bool m_failed = false;
    std::vector<double> m_alphas;  // ExtGState /a<i>
    // The clip as painted paths ("... W n") in the order they narrowed it, and as last written.
    std::vector<std::string> m_clip, m_writtenClip;
    // What the content last set since its last "q"; reset after every "Q q".
    Colour m_fill, m_stroke;
    int m_alpha = -1;
    bool m_lineStyle = false;
    double m_lineWidth = 0, m_miter = 0;
    int m_cap = -1, m_join = -1;
    std::string m_dash;
};

// The dash pattern (user units, as Cairo holds it) and offset of a stroke as the page writes them:
// readers draw a zero-length dash with flat caps as a hairline, Cairo draws nothing. False when
// the stroke draws nothing at all.
bool DashesForReader(std::vector<double>& dash, double& offset, bool flatCaps);

}  // namespace pdflib
