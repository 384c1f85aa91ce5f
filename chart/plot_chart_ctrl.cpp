/*
 * Holds the chart's state between drawings: the elements by key, the settings, the tick font and
 * the current drawing target. Construction, reset and the setters bring that state to known
 * values, and margins, background mode and tick formats that fail their check leave the old value
 * standing. A device context is borrowed from the target on first use and has to go back before
 * the target changes, so a reset, a new target and destruction release it first.
 */
#include "chart/plot_chart_ctrl.h"

#include "chart/tick_format.h"
#include "platform/checked_int.h"
#include "platform/graphics.h"

namespace {

// Both ends count: 0 and 9999 are taken, -1 and 10000 are not.
bool IsMarginInRange(int margin) { return margin >= 0 && margin <= 9999; }

}  // namespace

CPlotChartCtrl::CPlotChartCtrl() {
    // Comes before the font, which is built from the size factor and face name set here.
    ResetChart();
    CreateTickFont();
}

CPlotChartCtrl::~CPlotChartCtrl() {
    RemoveAllElements();
    // Calls into the target if a device context is still borrowed, so that target must outlive the
    // chart or be ended with SetTarget(nullptr) first.
    ReleaseTargetDC();
}

void CPlotChartCtrl::SetWindowSize(int width, int height) {
    m_rcClient = platform::Rect{0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
}

void CPlotChartCtrl::ResetChart() {
    RemoveAllElements();
    // Needs m_pGraphics to hand the context back, so it must run before the pointer is cleared.
    ReleaseTargetDC();
    m_pGraphics = nullptr;

    m_penAxis = DefaultAxisPen();
    m_bGdiPlus = false;
    m_nCompositingQuality = 0;
    m_nSmoothingMode = 0;
    m_bLogX = m_bLogY = false;
    m_dLogBase = 10.0;

    m_bSunkenEdge = true;
    m_bGridVisible = false;
    m_bGridOnTop = true;
    m_crGrid = 0;
    m_nGridPenStyle = 2;
    m_strGridPlotId.clear();
    m_nBkMode = 2;
    m_crBackground = 0xFFFFFF;
    m_bBackgroundSet = false;

    m_nLeftMargin = m_nRightMargin = m_nTopMargin = m_nBottomMargin = 0;
    m_nXTickLength = m_nYTickLength = 2;

    m_strLabelX.clear();
    m_strLabelY.clear();
    m_strLabelY2.clear();
    m_strLabelPosX.clear();
    m_strLabelPosY.clear();
    m_strLabelPosY2.clear();
    m_dFontSizeFactor = 1.0;
    m_nLabelFontSize = 12;
    m_strLabelFontName.clear();
    m_strXFormat = m_strYFormat = "%#.1f";
    m_dXLabelFactor = m_dYLabelFactor = 1.0;

    m_nXTicks = m_nYTicks = m_nY2Ticks = 5;
    m_dFixMinX = m_dFixMaxX = m_dFixMinY = m_dFixMaxY = m_dFixMinY2 = m_dFixMaxY2 = DBL_MAX;
    m_bRangesFixed = false;
    m_bSecondAxis = false;
    UpdateScale();
}

void CPlotChartCtrl::SetElement(const std::string& key, CBaseCurve* element) {
    // A null element would break every later scan of the map.
    if (element == nullptr) return;
    auto found = m_elements.find(key);
    if (found == m_elements.end()) {
        m_elements.emplace(key, element);
    } else if (found->second != element) {
        // The held object keeps its address, so pointers obtained earlier from GetElement still
        // refer to the element in the map. Setting the same object again skips this, so nothing is
        // copied onto itself.
        found->second->CopyFrom(element);
    }
}

void CPlotChartCtrl::AddElement(CBaseCurve* element) {
    // The key is the name at this moment; renaming the element later does not move its entry.
    if (element != nullptr) SetElement(element->m_strName, element);
}

CBaseCurve* CPlotChartCtrl::GetElement(std::string_view key) const {
    auto found = m_elements.find(key);
    return found == m_elements.end() ? nullptr : found->second;
}

void CPlotChartCtrl::SetLeftMargin(int margin) {
    if (IsMarginInRange(margin)) m_nLeftMargin = margin;
}
void CPlotChartCtrl::SetRightMargin(int margin) {
    if (IsMarginInRange(margin)) m_nRightMargin = margin;
}
void CPlotChartCtrl::SetTopMargin(int margin) {
    if (IsMarginInRange(margin)) m_nTopMargin = margin;
}
void CPlotChartCtrl::SetBottomMargin(int margin) {
    if (IsMarginInRange(margin)) m_nBottomMargin = margin;
}

void CPlotChartCtrl::SetBkMode(int mode) {
    if (mode == 1 || mode == 2) m_nBkMode = mode;
}

void CPlotChartCtrl::SetXFormat(const char* format) {
    if (format == nullptr)
        m_strXFormat.clear();
    else if (IsValidTickFormat(format))
        m_strXFormat = format;
}

void CPlotChartCtrl::SetYFormat(const char* format) {
    if (format == nullptr)
        m_strYFormat.clear();
    else if (IsValidTickFormat(format))
        m_strYFormat = format;
}

void CPlotChartCtrl::SetLabelFont(double factor, int size, std::string_view faceName) {
    // Once an empty face name has been replaced by the stock one below, passing an empty name
    // again differs from the stored name and rebuilds the font.
    if (factor == m_dFontSizeFactor && size == m_nLabelFontSize &&
        faceName == m_strLabelFontName)
        return;
    m_dFontSizeFactor = factor;
    m_nLabelFontSize = size;
    m_strLabelFontName = faceName;
    if (m_strLabelFontName.empty()) {
        platform::LogFont stock;
        if (platform::GetDefaultGuiFont(stock)) m_strLabelFontName = stock.FaceName();
    }
    m_fontTicks.reset();
    CreateTickFont();
}

// Only the factor and the face name shape the font, not m_nLabelFontSize: a stock height of -12
// with a factor of 1.5 becomes -18.
void CPlotChartCtrl::CreateTickFont() {
    platform::LogFont lf;
    if (!platform::GetDefaultGuiFont(lf)) {
        m_fontTicks.reset();
        return;
    }
    // A factor that is not a number gives height 0, the default height.
    lf.lfHeight = platform::SaturateToInt(lf.lfHeight * m_dFontSizeFactor);
    if (!m_strLabelFontName.empty()) lf.SetFaceName(m_strLabelFontName);
    m_fontTicks = platform::CreateFontIndirect(lf);
}

platform::DeviceContext* CPlotChartCtrl::GetTargetDC() {
    if (m_pGraphics == nullptr) return nullptr;
    if (m_hTargetDC == nullptr) m_hTargetDC = m_pGraphics->GetDC();
    return m_hTargetDC;
}

void CPlotChartCtrl::ReleaseTargetDC() {
    if (m_hTargetDC != nullptr && m_pGraphics != nullptr) m_pGraphics->ReleaseDC(m_hTargetDC);
    m_hTargetDC = nullptr;
}

void CPlotChartCtrl::SetTarget(platform::Graphics* target) {
    // Must come before the assignment, or the context would be returned to a target that never
    // lent it.
    ReleaseTargetDC();
    m_pGraphics = target;
}

// Every axis other than AXIS_X, the second Y axis included, uses the Y format and factor. With a
// factor of 0.001, a value of 2500 is formatted as 2.5.
std::string CPlotChartCtrl::FormatTickLabel(int axis, double value) const {
    if (axis == AXIS_X) return ::FormatTickLabel(m_strXFormat, value * m_dXLabelFactor);
    return ::FormatTickLabel(m_strYFormat, value * m_dYLabelFactor);
}
