/*
 * Compares elements by label text and label flag alone, copies those with the style, and maps a y
 * value through the scale its axis selects.
 */
#include "elements/base_curve.h"

#include "chart/plot_chart_ctrl.h"

bool CBaseCurve::IsEqual(const CBaseCurve* other) const {
    return other != nullptr && other->m_strLabel == m_strLabel &&
           other->m_bShowLabel == m_bShowLabel;
}

void CBaseCurve::CopyFrom(const CBaseCurve* other) {
    // Null or self leaves the element unchanged.
    if (other == nullptr || other == this) return;
    m_strLabel = other->m_strLabel;
    m_bShowLabel = other->m_bShowLabel;
    m_style = other->m_style;
}

int YToPixelOnAxis(const CPlotChartCtrl& chart, double y, int axis) {
    if (axis == AXIS_Y) return chart.YToPixel(y);
    if (axis == AXIS_Y2) return chart.Y2ToPixel(y);
    return 0;
}
