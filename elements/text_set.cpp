/*
 * Holds texts with their boxes and one font for the whole set, and finds the text under a pixel
 * position. Boxes are device pixels or chart coordinates depending on m_bDataCoords, which also
 * decides whether the stored extents are reported. Copying goes through CopyContentFrom, both for
 * the copy constructor, which Clone uses, and for CopyFrom.
 */
#include "elements/text_set.h"

#include <utility>

#include "chart/plot_chart_ctrl.h"
#include "platform/checked_int.h"

namespace {

platform::LogFont DefaultTextFont() {
    platform::LogFont lf;
    if (platform::GetDefaultGuiFont(lf)) return lf;
    // Clears anything the failed query may have written before the fallback fields are set.
    lf = platform::LogFont{};
    lf.lfHeight = 12;
    lf.lfWeight = 400;
    lf.lfCharSet = 0;
    lf.lfPitchAndFamily = 0x22;  // variable pitch, sans serif
    lf.SetFaceName("Arial");
    return lf;
}

double ReportedMin(bool dataCoords, double min) {
    return dataCoords && min != DBL_MAX ? min : 0.0;
}

// Unlike point elements, a set in device pixels reports 1 here, so its range reads 0 to 1.
double ReportedMax(bool dataCoords, double min, double max) {
    if (!dataCoords || max == -DBL_MAX) return 1.0;
    if (max == min) return max * 1.05;
    return max;
}

}  // namespace

CTextSet::CTextSet() : m_font(platform::CreateFontIndirect(DefaultTextFont())) {}

CTextSet::CTextSet(const platform::Font* font) {
    if (font != nullptr) m_font = platform::CreateFontIndirect(font->GetLogFont());
}

// The default font is made first because CopyContentFrom replaces it only when the source has one;
// a copy of a set without a font thus gets the default.
CTextSet::CTextSet(const CTextSet& other)
    : CBaseCurve(other), m_font(platform::CreateFontIndirect(DefaultTextFont())) {
    CopyContentFrom(other);
}

// `out` stays unwritten in these four, so callers must check the result before using it.
bool CTextSet::GetMinX(double&) const { return false; }
bool CTextSet::GetMaxX(double&) const { return false; }
bool CTextSet::GetMinY(double&) const { return false; }
bool CTextSet::GetMaxY(double&) const { return false; }

double CTextSet::MinX() const { return ReportedMin(m_bDataCoords, m_dMinX); }
double CTextSet::MaxX() const { return ReportedMax(m_bDataCoords, m_dMinX, m_dMaxX); }
double CTextSet::MinY() const { return ReportedMin(m_bDataCoords, m_dMinY); }
double CTextSet::MaxY() const { return ReportedMax(m_bDataCoords, m_dMinY, m_dMaxY); }

// On a hit, gives the left and right edges of the first item whose box contains (x, y); where
// boxes overlap, the lower index wins. An empty set zeroes both outputs, but a miss among existing
// items leaves them unchanged.
bool CTextSet::GetXBracket(const CPlotChartCtrl& chart, int& nLeft, int& nRight, int x,
                           int y) const {
    if (m_items.empty()) {
        nLeft = nRight = 0;
        return false;
    }
    for (const CTextItem& item : m_items) {
        platform::Rect box;
        if (m_bDataCoords) {
            box = {chart.XToPixel(item.m_dLeft), chart.YToPixel(item.m_dTop),
                   chart.XToPixel(item.m_dRight), chart.YToPixel(item.m_dBottom)};
        } else {
            // Converting a double outside the int range with a plain cast is undefined, hence the
            // saturating conversion.
            box = {platform::SaturateToInt(item.m_dLeft), platform::SaturateToInt(item.m_dTop),
                   platform::SaturateToInt(item.m_dRight),
                   platform::SaturateToInt(item.m_dBottom)};
        }
        // Right and bottom edges are exclusive: a box from 10 to 50 takes x = 10 but not 50, so
        // adjoining boxes never both match.
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
            nLeft = box.left;
            nRight = box.right;
            return true;
        }
    }
    return false;
}

std::unique_ptr<CBaseCurve> CTextSet::Clone() const { return std::make_unique<CTextSet>(*this); }

void CTextSet::DrawLabel(CPlotChartCtrl&) {}

// Texts, font and alignment are not compared.
bool CTextSet::IsEqual(const CBaseCurve* other) const {
    if (!CBaseCurve::IsEqual(other)) return false;
    const auto* texts = dynamic_cast<const CTextSet*>(other);
    if (texts == nullptr) return true;
    return m_bTransparent == texts->m_bTransparent && m_bDataCoords == texts->m_bDataCoords &&
           m_dMinX == texts->m_dMinX && m_dMaxX == texts->m_dMaxX &&
           m_dMinY == texts->m_dMinY && m_dMaxY == texts->m_dMaxY;
}

void CTextSet::CopyFrom(const CBaseCurve* other) {
    if (other == nullptr || other == this) return;
    CBaseCurve::CopyFrom(other);
    if (const auto* texts = dynamic_cast<const CTextSet*>(other)) CopyContentFrom(*texts);
}

// A source without a font leaves the current one in place. m_nTextAlign is not carried over, so a
// new field must be added here deliberately if copies should have it.
void CTextSet::CopyContentFrom(const CTextSet& other) {
    if (other.m_font) m_font = platform::CreateFontIndirect(other.m_font->GetLogFont());
    m_bTransparent = other.m_bTransparent;
    m_bDataCoords = other.m_bDataCoords;
    m_dMinX = other.m_dMinX;
    m_dMaxX = other.m_dMaxX;
    m_dMinY = other.m_dMinY;
    m_dMaxY = other.m_dMaxY;
    m_items = other.m_items;
}

// Leaves m_dMinX and the other extents as they are; they do not follow the boxes.
void CTextSet::SetText(int index, std::string text, const platform::Rect& box) {
    if (index < 0) return;
    CTextItem item{std::move(text), static_cast<double>(box.left), static_cast<double>(box.top),
                   static_cast<double>(box.right), static_cast<double>(box.bottom)};
    if (static_cast<size_t>(index) < m_items.size())
        m_items[static_cast<size_t>(index)] = std::move(item);
    else
        m_items.push_back(std::move(item));
}
