// Parabolas: the "PARABEL_DATA" blocks, each y = a·x² through the origin and the block's point,
// sampled about every few pixels of picture width into a polyline element.
#include <cmath>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "plugin/tulvar_plugin.h"
#include "request/curve_sampling.h"

namespace BNB_PLUGIN {
namespace {

constexpr int kDefaultCurveDpx = 10;
constexpr int kMinDpx = 2;

}  // namespace

void tulvar_plugin::ReadParabolas(const std::string& prefix, std::vector<CPointCurve>& curves) {
    const std::string parabolaPath = JoinPath(prefix, "PARABEL_DATA");
    const int count = m_dataTree ? m_dataTree->getArraySize(parabolaPath.c_str()) : 0;
    curves.clear();
    if (count <= 0) return;
    // Sized once: the chart keeps pointers into the list.
    curves.resize(static_cast<std::size_t>(count));

    // A missing "X" or "Y" keeps the previous block's; in the first block "X" 0 means no parabola.
    double X = 0.0, Y = 0.0;
    for (int i = 0; i < count; ++i) {
        const std::string blockPath = IndexPath(parabolaPath, i);
        CPointCurve& curve = curves[static_cast<std::size_t>(i)];
        ReadElementIdentity(curve, blockPath, "40_PARABEL%03d", i);
        ReadLineStyle(blockPath);
        curve.m_style = *m_pLineStyle;
        curve.m_markerStyle = *m_pMarkerStyle;
        double fx = 1.0, fy = 1.0;
        ReadUnitFactors(blockPath, fx, fy);

        bool write = false;
        ReadBool(JoinPath(blockPath, "INTERPOL_RESULT"), write);
        const std::string interpolPath = JoinPath(blockPath, "INTERPOL_DATA");
        // Removed even when the block turns out to define no parabola.
        if (write) m_dataTree->removeItem(interpolPath.c_str());

        ReadDouble(JoinPath(blockPath, "X"), X);
        ReadDouble(JoinPath(blockPath, "Y"), Y);
        if (X == 0.0) continue;
        double x0 = 0.0;
        ReadDouble(JoinPath(blockPath, "MIN_X"), x0);
        double x1 = X;
        ReadDouble(JoinPath(blockPath, "MAX_X"), x1);
        int dpx = kDefaultCurveDpx;
        if (!ReadInt(JoinPath(blockPath, "CURVE_DPX"), dpx) || dpx < kMinDpx) dpx = kDefaultCurveDpx;

        const double a = Y / (X * X);
        const double perStep = static_cast<double>(m_nPicWidth) / dpx;
        const double h = std::fabs(x1 - x0) / perStep;
        const curve_sampling::SamplingPlan plan = curve_sampling::PlanSampling(x1 - x0, h, perStep);
        if (!(x1 < x0)) {
            curve.ReservePoints(plan.reserve);
            int k = 0;
            // x accumulates step by step rather than being x0 + k·h, so the last regular sample
            // can fall just short of x1 and x1 itself comes on top.
            curve_sampling::WalkSamples(x0, x1, plan, false, [&](double x) {
                const double y = x * x * a;
                if (write) {
                    const std::string item = IndexPath(interpolPath, k);
                    m_dataTree->setDouble(JoinPath(item, "X").c_str(), x);
                    m_dataTree->setDouble(JoinPath(item, "Y").c_str(), y);
                }
                curve.SetPoint(k, x * fx, y * fy);
                ++k;
                return true;
            });
        }
        m_pChart->AddElement(&curve);
    }
}

}  // namespace BNB_PLUGIN
