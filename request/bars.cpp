// Bars: the "BAR_DATA" blocks, each one polygon of bars standing on y = 0. Widths and shifts
// are pixels, so the bars are read twice: once for the extents that the axis scaling needs,
// and once after the layout, when a pixel has a size in chart units.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "plugin/tulvar_plugin.h"

namespace BNB_PLUGIN {
namespace {

// The default bar width: this share of the picture width, in percent.
constexpr int kDefaultWidthPercent = 5;

}  // namespace

void tulvar_plugin::ReadBars(const std::string& prefix, std::vector<CClosedPolygon>& bars, bool bMeasure) {
    if (!m_dataTree) return;
    const std::string barsPath = JoinPath(prefix, "BAR_DATA");
    const std::string maxXPath = JoinPath(prefix, "BAR_MAX_X");
    const std::string maxYPath = JoinPath(prefix, "BAR_MAX_Y");
    const int count = m_dataTree->getArraySize(barsPath.c_str());
    // A bar block's own factor keys are not read: bars share the chart's units.
    const double fx = m_dXUnitKorrFactor * m_dXScaleFactor;
    const double fy = m_dYScaleFactor * m_dYUnitKorrFactor;
    double maxX = 0.0, maxY = 0.0;
    // A bar that leaves out a coordinate keeps the one read last in this pass.
    double x = 0.0, y = 0.0;
    const auto readBar = [&](const std::string& barPath) {
        ReadDouble(JoinPath(barPath, "X"), x);
        ReadDouble(JoinPath(barPath, "Y"), y);
    };

    if (bMeasure) {
        bars.clear();
        // Sized once: the chart keeps pointers into the list, and the build pass uses it.
        if (count > 0) bars.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const std::string blockPath = IndexPath(barsPath, i);
            CClosedPolygon& block = bars[static_cast<std::size_t>(i)];
            ReadElementIdentity(block, blockPath, "15_BAR%03d", i);
            ReadLineStyle(blockPath);
            block.m_style = *m_pLineStyle;
            block.m_markerStyle = *m_pMarkerStyle;
            block.m_bFill = true;

            const std::string dataPath = JoinPath(blockPath, "DATA");
            const int n = m_dataTree->getArraySize(dataPath.c_str());
            for (int j = 0; j < n; ++j) {
                readBar(IndexPath(dataPath, j));
                if (!(maxX > x)) maxX = x;
                if (!(maxY > y)) maxY = y;
            }
            // The running maxima: every block spans the largest bars of the blocks up to it.
            block.SetMinX(0.0);
            block.SetMinY(0.0);
            block.SetMaxX(maxX * fx);
            block.SetMaxY(maxY * fy);
            block.m_bUseExtents = true;
            m_pChart->AddElement(&block);
        }
        m_dataTree->setDouble(maxXPath.c_str(), maxX);
        m_dataTree->setDouble(maxYPath.c_str(), maxY);
        return;
    }

    ReadDouble(maxXPath, maxX);
    ReadDouble(maxYPath, maxY);
    // Counted from the picture's left edge, like every device x.
    const double d = m_pChart->XToPixel(m_dXUnitKorrFactor * maxX * m_dXScaleFactor);
    // Without a positive device x no pixel has a size in chart units: no block gets bars
    // (the division would make every side infinite or NaN).
    if (!(d > 0.0)) return;
    const double defaultWidth = static_cast<double>(int64_t{m_nPicWidth} * kDefaultWidthPercent) / 100.0;

    const std::size_t blocks = count > 0 ? std::min(static_cast<std::size_t>(count), bars.size()) : 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        CClosedPolygon& block = bars[i];
        const std::string dataPath = JoinPath(IndexPath(barsPath, static_cast<int>(i)), "DATA");
        const int n = m_dataTree->getArraySize(dataPath.c_str());
        block.ReservePoints(n > 0 && n <= INT32_MAX / 4 ? n * 4 : 0);
        int v = 0;
        for (int j = 0; j < n && v <= INT32_MAX - 4; ++j, v += 4) {
            const std::string barPath = IndexPath(dataPath, j);
            readBar(barPath);
            double width = defaultWidth, offset = 0.0;
            ReadDouble(JoinPath(barPath, "WIDTH"), width);
            ReadDouble(JoinPath(barPath, "OFFSET"), offset);
            const double w = width * maxX / d;
            const double shift = offset * maxX / d;
            const double left = (x - w / 2.0 + shift) * fx;
            const double right = (x + w / 2.0 + shift) * fx;
            const double top = y * fy;
            const double bottom = 0.0 * fy;
            block.SetPoint(v, left, bottom);
            block.SetPoint(v + 1, left, top);
            block.SetPoint(v + 2, right, top);
            block.SetPoint(v + 3, right, bottom);
        }
    }
}

}  // namespace BNB_PLUGIN
