// Default curves: the "DATA" blocks, each a polyline through its points in the order given.
#include <charconv>
#include <climits>
#include <string>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "plugin/tulvar_plugin.h"

namespace BNB_PLUGIN {

void tulvar_plugin::ReadDefaultCurves(const std::string& prefix, std::vector<CPointCurve>& curves) {
    const std::string dataPath = JoinPath(prefix, "DATA");
    const int count = m_dataTree ? m_dataTree->getArraySize(dataPath.c_str()) : 0;
    curves.clear();
    if (count <= 0) return;
    // Sized once: the chart keeps pointers into the list.
    curves.resize(static_cast<std::size_t>(count));

    // A coordinate that is missing keeps the one read before it, also across blocks; the first
    // point's falls back to 0.
    double x = 0.0, y = 0.0;
    for (int i = 0; i < count; ++i) {
        const std::string blockPath = IndexPath(dataPath, i);
        CPointCurve& curve = curves[static_cast<std::size_t>(i)];
        ReadElementIdentity(curve, blockPath, "20_DEFAULT%03u", i);
        ReadLineStyle(blockPath);
        curve.m_style = *m_pLineStyle;
        curve.m_markerStyle = *m_pMarkerStyle;
        double fx = 1.0, fy = 1.0;
        ReadUnitFactors(blockPath, fx, fy);

        const std::string pointsPath = JoinPath(blockPath, "DATA");
        const int points = m_dataTree->getArraySize(pointsPath.c_str());
        if (points > 0) curve.ReservePoints(points < INT_MAX ? points + 1 : points);
        // One path buffer for every point, IndexPath and JoinPath spelt out: a curve of millions
        // of points then costs no string of its own per coordinate.
        std::string coordinate(pointsPath);
        const std::size_t stem = coordinate.size();
        for (int j = 0; j < points; ++j) {
            char index[16];
            coordinate.resize(stem);
            coordinate += '[';
            coordinate.append(index, std::to_chars(index, index + sizeof index, j).ptr);
            coordinate += "].X";
            ReadDouble(coordinate, x);
            coordinate.back() = 'Y';
            ReadDouble(coordinate, y);
            curve.SetPoint(j, x * fx, y * fy);
        }
        WriteResultExtents(curve, blockPath);
        m_pChart->AddElement(&curve);
    }
}

}  // namespace BNB_PLUGIN
