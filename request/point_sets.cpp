// Point sets: the "POINTS_DATA" blocks, each a list of points drawn as markers of one shape.
#include <cstddef>
#include <string_view>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "platform/ascii_text.h"
#include "plugin/tulvar_plugin.h"

namespace BNB_PLUGIN {
namespace {

struct MarkerName {
    const char* name;
    int code;
};

// Compared in this order; any other name is the default shape.
constexpr MarkerName kMarkerNames[] = {
    {"RECTANGLE", 18}, {"DIAGCROSS", 20}, {"NORMALCROSS", 19}, {"STAR", 21}, {"FULLCIRCLE", 17},
};
constexpr int kDefaultMarker = 16;

int MarkerCode(std::string_view name) {
    for (const MarkerName& marker : kMarkerNames)
        if (platform::AsciiEqualsIgnoringCase(name, marker.name)) return marker.code;
    return kDefaultMarker;
}

}  // namespace

void tulvar_plugin::ReadPointSets(const std::string& prefix, std::vector<CPointSet>& pointSets) {
    const std::string setsPath = JoinPath(prefix, "POINTS_DATA");
    const int count = m_dataTree ? m_dataTree->getArraySize(setsPath.c_str()) : 0;
    pointSets.clear();
    if (count <= 0) return;
    // Sized once: the chart keeps pointers into the list.
    pointSets.resize(static_cast<std::size_t>(count));

    // A point that leaves out a coordinate keeps the one read last in this call.
    double x = 0.0, y = 0.0;
    for (int i = 0; i < count; ++i) {
        const std::string blockPath = IndexPath(setsPath, i);
        // A block whose first point carries "OFFSET_X" is left out whole; its element stays
        // empty and out of the chart.
        if (m_dataTree->hasKey(JoinPath(blockPath, "DATA[0].OFFSET_X").c_str())) continue;
        CPointSet& set = pointSets[static_cast<std::size_t>(i)];
        ReadElementIdentity(set, blockPath, "50_POINTS%03d", i);
        ReadLineStyle(blockPath);
        double fx = 1.0, fy = 1.0;
        ReadUnitFactors(blockPath, fx, fy);
        if (!ReadString(JoinPath(blockPath, "STYLE"))) m_pTextBuffer[0] = '\0';
        // The marker shape travels in the pen-style field; the next block's line style
        // replaces it.
        m_pLineStyle->m_nStyle = MarkerCode(TextBufferString());
        set.m_style = *m_pLineStyle;

        const std::string pointsPath = JoinPath(blockPath, "DATA");
        const int n = m_dataTree->getArraySize(pointsPath.c_str());
        set.ReservePoints(n);
        for (int j = 0; j < n; ++j) {
            const std::string pointPath = IndexPath(pointsPath, j);
            ReadDouble(JoinPath(pointPath, "X"), x);
            ReadDouble(JoinPath(pointPath, "Y"), y);
            set.SetPoint(j, x * fx, y * fy);
        }
        m_pChart->AddElement(&set);
    }
}

}  // namespace BNB_PLUGIN
