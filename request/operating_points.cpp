// The operating point of the group "PARABEL": a filled-circle marker at the point and the
// parabola y = a·x² through it, from 0 to the chart's right end or "PARABEL.MAX_X", ending where
// it leaves the chart at the top. It needs the final axis ranges.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "platform/checked_int.h"
#include "plugin/tulvar_plugin.h"
#include "request/curve_sampling.h"

namespace BNB_PLUGIN {
namespace {

constexpr int kDefaultWidth = 1;
constexpr int kDefaultPointWidth = 10;
constexpr int kDefaultCurveDpx = 10;
constexpr int kMinDpx = 2;
constexpr int kFilledCircle = 17;

float SaturateToFloat(double v) {
    if (std::isnan(v)) return 0.0f;
    if (v >= static_cast<double>(FLT_MAX)) return FLT_MAX;
    if (v <= -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(v);
}

}  // namespace

void tulvar_plugin::ReadOperatingPoints(const std::string& prefix, CPointSet& marker, CPointCurve& parabola) {
    if (!m_dataTree || !m_pLineStyle || !m_pMarkerStyle) return;
    const auto at = [&](const char* key) { return JoinPath(prefix, key); };

    // A missing coordinate counts as 0: no operating point.
    double X = 0.0, Y = 0.0;
    ReadDouble(at("PARABEL.X"), X);
    ReadDouble(at("PARABEL.Y"), Y);
    if (!(X > 0.0 && Y > 0.0)) return;
    const double xChart = X * m_dXUnitKorrFactor;
    const double yChart = Y * m_dYUnitKorrFactor;
    if (!(xChart >= m_dChartMinX && xChart <= m_dChartMaxX && yChart >= m_dChartMinY && yChart <= m_dChartMaxY)) return;

    int r = 255, g = 0, b = 0;
    if (m_dataTree->hasKey(at("PARABEL.R").c_str())) {
        ReadInt(at("PARABEL.R"), r);
        ReadInt(at("PARABEL.G"), g);
        ReadInt(at("PARABEL.B"), b);
    }
    const platform::COLORREF colour =
        platform::RGB(static_cast<unsigned>(r), static_cast<unsigned>(g), static_cast<unsigned>(b));

    int width = kDefaultWidth;
    if (!ReadInt(at("PARABEL.WIDTH"), width) || width < 1) width = kDefaultWidth;
    double w = width * m_dLineWidthFactor;
    if (!(w > m_dLineWidthMin)) w = m_dLineWidthMin;
    int size = kDefaultPointWidth;
    if (!ReadInt(at("PARABEL.POINT_WIDTH"), size) || size < 1) size = kDefaultPointWidth;
    if (m_dLineWidthFactor > 1.0) size = platform::ClampToInt(int64_t{size} + platform::SaturateToInt(w));

    // The marker takes its shape and size from its line style.
    CCurveStyle& style = *m_pLineStyle;
    SetStyle(style, colour, colour, kFilledCircle, size, static_cast<float>(size));
    marker.m_style = style;
    marker.SetPoint(0, xChart * m_dXScaleFactor, yChart * m_dYScaleFactor);
    m_pChart->SetElement("70_POINT_BP", &marker);

    // Left in the current line style for the readers after this one.
    style.m_crLine = colour;
    style.m_nStyle = 0;
    style.m_nWidth = platform::SaturateToInt(w);
    style.m_fWidth = SaturateToFloat(w);
    parabola.m_style = style;
    parabola.m_markerStyle = *m_pMarkerStyle;

    const double a = Y / (X * X);
    double x1 = 0.0;
    if (!ReadDouble(at("PARABEL.MAX_X"), x1) || !(x1 > 0.0)) x1 = m_dChartMaxX / m_dXUnitKorrFactor;
    int dpx = kDefaultCurveDpx;
    if (!ReadInt(at("PARABEL.CURVE_DPX"), dpx) || dpx < kMinDpx) dpx = kDefaultCurveDpx;
    const double yTop = m_dChartMaxY / m_dYUnitKorrFactor;
    const double perStep = static_cast<double>(m_nPicWidth) / dpx;
    const double h = x1 / perStep;
    const double fx = m_dXScaleFactor * m_dXUnitKorrFactor;
    const double fy = m_dYScaleFactor * m_dYUnitKorrFactor;
    const curve_sampling::SamplingPlan plan = curve_sampling::PlanSampling(x1, h, perStep);
    parabola.ReservePoints(plan.reserve);

    int k = 0;
    curve_sampling::WalkSamples(0.0, x1, plan, false, [&](double x) {
        const double y = x * x * a;
        if (y >= yTop) return false;
        parabola.SetPoint(k, x * fx, y * fy);
        ++k;
        return true;
    });
    if (parabola.m_points.size() >= 2) m_pChart->SetElement("70_PARABEL_BP", &parabola);
}

}  // namespace BNB_PLUGIN
