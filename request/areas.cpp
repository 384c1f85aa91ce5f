// Areas: the "FLAECHEN_DATA" blocks, each a filled polygon assembled from x ranges of elements
// already in the chart.
#include <climits>
#include <cstddef>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "plugin/tulvar_plugin.h"

namespace BNB_PLUGIN {
namespace {

// The index range [first, last] of `source`'s points that a piece takes. The searches walk in
// index order and assume ascending x; an end that is not greater than 0 is no end.
struct PieceRange {
    std::size_t first = 0;
    std::size_t last = 0;
};

PieceRange CutPiece(const CPointHost& source, double lo, double hi) {
    PieceRange range{0, source.m_points.size() - 1};
    if (lo > 0.0)
        while (range.first < range.last && source.m_points[range.first].x < lo) ++range.first;
    if (hi > 0.0)
        while (range.last > range.first && source.m_points[range.last].x > hi) --range.last;
    return range;
}

}  // namespace

void tulvar_plugin::ReadAreas(const std::string& prefix, std::vector<CClosedPolygon>& areas) {
    const std::string areasPath = JoinPath(prefix, "FLAECHEN_DATA");
    const int count = m_dataTree ? m_dataTree->getArraySize(areasPath.c_str()) : 0;
    areas.clear();
    if (count <= 0) return;
    // Sized once: the chart keeps pointers into the list.
    areas.resize(static_cast<std::size_t>(count));

    // The range ends are in the description's x units, the points in chart units.
    const double xFactor = m_dXScaleFactor * m_dXUnitKorrFactor;
    // A piece that leaves out one of these keeps the value read last in this call, across
    // pieces and areas; before the first read there is no end and the order is ascending.
    double minX = 0.0, maxX = 0.0;
    bool descending = false;

    for (int i = 0; i < count; ++i) {
        const std::string blockPath = IndexPath(areasPath, i);
        CClosedPolygon& area = areas[static_cast<std::size_t>(i)];
        ReadElementIdentity(area, blockPath, "10_FLAECHE%03d", i);
        ReadLineStyle(blockPath);
        area.m_style = *m_pLineStyle;
        area.m_markerStyle = *m_pMarkerStyle;
        area.m_bFill = true;

        const std::string piecesPath = JoinPath(blockPath, "DATA");
        const int pieces = m_dataTree->getArraySize(piecesPath.c_str());
        for (int k = 0; k < pieces; ++k) {
            const std::string piecePath = IndexPath(piecesPath, k);
            if (!ReadString(JoinPath(piecePath, "PLOT_ID"))) continue;
            // Only elements with points can give any; a text set names none.
            const auto* source = dynamic_cast<const CPointHost*>(m_pChart->GetElement(TextBufferString()));
            if (source == nullptr) continue;
            ReadDouble(JoinPath(piecePath, "MIN_X"), minX);
            ReadDouble(JoinPath(piecePath, "MAX_X"), maxX);
            ReadBool(JoinPath(piecePath, "DESC"), descending);
            if (source->m_points.empty()) continue;

            const PieceRange range = CutPiece(*source, minX / xFactor, maxX / xFactor);
            const std::size_t taken = range.last - range.first + 1;
            const std::size_t reserve = area.m_points.size() + taken;
            area.ReservePoints(reserve < INT_MAX ? static_cast<int>(reserve) : INT_MAX);
            for (std::size_t n = 0; n < taken; ++n) {
                const CPlotPoint& p = source->m_points[descending ? range.last - n : range.first + n];
                // Appends: the index is always the area's next one.
                area.SetPoint(static_cast<int>(area.m_points.size()), p.x, p.y);
            }
        }
        // Also an area that got no points: a later area may name it.
        m_pChart->AddElement(&area);
    }
}

}  // namespace BNB_PLUGIN
