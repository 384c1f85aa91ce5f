// "plotImage" from the prefix to the written file: settings, chart, readers, axes, export and
// the results written back, in the order the readers and the stored results depend on.
#include <cstdint>
#include <new>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"
#include "platform/checked_int.h"
#include "plugin/tulvar_plugin.h"
#include "request/plot_request_settings.h"

namespace BNB_PLUGIN {
namespace {

// Pictures smaller than this in either direction are not drawn.
constexpr int kMinPictureSize = 16;

// The chart points into the request's element lists; this empties its map before the lists go,
// on every way out of the request.
class ChartElementsLease {
public:
    explicit ChartElementsLease(CPlotChartCtrl& chart) : m_chart(chart) {}
    ChartElementsLease(const ChartElementsLease&) = delete;
    ChartElementsLease& operator=(const ChartElementsLease&) = delete;
    ~ChartElementsLease() { m_chart.RemoveAllElements(); }

private:
    CPlotChartCtrl& m_chart;
};

std::string PrefixOf(host_ptr<ivalue>* arguments) {
    ivalue* list = arguments ? arguments->get() : nullptr;
    host_ptr<ivalue> first(list ? list->getItem(0) : nullptr);
    const char* text = first ? first->getString() : nullptr;
    return text ? std::string(text) : std::string();
}

int Difference(int a, int b) { return platform::ClampToInt(int64_t{a} - b); }

}  // namespace

void tulvar_plugin::RunPlotRequest(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments) {
    // Without a tree there is nothing to read; without the text buffer (before `init`) no text
    // could be read or no file named.
    if (!m_dataTree || !m_pTextBuffer) return;
    const std::string prefix = PrefixOf(arguments);

    PlotRequestSettings settings;
    ReadChartSettings(prefix, settings);
    if (m_nPicWidth < kMinPictureSize || m_nPicHeight < kMinPictureSize) return;
    ReadMargins(prefix);

    PrepareChart();
    CPlotChartCtrl& chart = *m_pChart;
    ResetStyles();
    if (!m_pLineStyle || !m_pMarkerStyle) throw std::bad_alloc();
    CreateTextFont();
    chart.SetLabelFont(m_dFontSizeFactor, settings.nLabelFontSize, settings.strLabelFontName);
    ApplyChartSettings(prefix, settings);

    // Declared before the lease, so that the chart lets go of the elements before they die.
    std::vector<CPointCurve> defaultCurves;
    std::vector<CPointCurve> splineCurves;
    std::vector<CPointCurve> parabolas;
    CPointSet operatingPoint;
    CPointCurve operatingParabola;
    std::vector<CClosedPolygon> areas;
    std::vector<CClosedPolygon> bars;
    std::vector<CPointSet> pointSets;
    std::vector<std::unique_ptr<CTextSet>> textSets;
    const ChartElementsLease lease(chart);
    ReadAxisTitles(prefix);

    // The readers in their fixed order: later readers build on what earlier ones put in the chart.
    ReadDefaultCurves(prefix, defaultCurves);
    ReadSplineCurves(prefix, splineCurves);
    ReadParabolas(prefix, parabolas);
    ReadAreas(prefix, areas);
    ReadBars(prefix, bars, true);
    ReadPointSets(prefix, pointSets);

    ScaleChartAxes(prefix);
    ReadOperatingPoints(prefix, operatingPoint, operatingParabola);
    chart.RecalcLayout();
    ReadBars(prefix, bars, false);
    ReadTexts(prefix, textSets, settings.bOnlyNewBp);

    m_pTextBuffer[0] = '\0';
    if (m_context) m_context->makeFileName(m_pTextBuffer.get(), m_nTextBufferSize, settings.strExtension.c_str(), 0);
    m_pTextBuffer[kTextBufferChars - 1] = '\0';
    const std::string path = TextBufferString();

    const bool exported = !path.empty() && chart.Export(path, settings.strImageFormat);
    WriteChartResults(prefix);
    chart.RemoveAllElements();

    // A failed export ends like an exception: the geometry stays written, but the host is never
    // handed the path of a file that was not made.
    ivalue* value = result ? result->value() : nullptr;
    if (!exported) {
        if (value) value->clear();
        return;
    }
    m_dataTree->setString(JoinPath(prefix, "CHART_PATH").c_str(), path.c_str());
    if (value) value->setString(path.c_str(), -1);
}

void tulvar_plugin::PrepareChart() {
    const bool existed = m_pChart != nullptr;
    if (!existed) m_pChart = new CPlotChartCtrl();  // a new chart is already reset
    m_pChart->SetWindowSize(m_nPicWidth, m_nPicHeight);
    if (existed) m_pChart->ResetChart();
}

void tulvar_plugin::WriteChartResults(const std::string& prefix) {
    const auto at = [&](const char* key) { return JoinPath(prefix, key); };
    const platform::Rect plot = m_pChart->MapPlotRect(platform::Rect{0, 0, m_nPicWidth, m_nPicHeight});
    m_dataTree->setInt(at("TOP").c_str(), plot.top);
    m_dataTree->setInt(at("BOTTOM").c_str(), plot.bottom);
    m_dataTree->setInt(at("LEFT").c_str(), plot.left);
    m_dataTree->setInt(at("RIGHT").c_str(), plot.right);
    m_dataTree->setInt(at("TOP_MARGIN").c_str(), plot.top);
    m_dataTree->setInt(at("BOTTOM_MARGIN").c_str(), Difference(m_nPicHeight, plot.bottom));
    m_dataTree->setInt(at("LEFT_MARGIN").c_str(), plot.left);
    m_dataTree->setInt(at("RIGHT_MARGIN").c_str(), Difference(m_nPicWidth, plot.right));
    m_dataTree->setDouble(at("CHART_MIN_X").c_str(), m_dChartMinX);
    m_dataTree->setDouble(at("CHART_MAX_X").c_str(), m_dChartMaxX);
    m_dataTree->setDouble(at("CHART_MIN_Y").c_str(), m_dChartMinY);
    m_dataTree->setDouble(at("CHART_MAX_Y").c_str(), m_dChartMaxY);
    if (m_pChart->m_bSecondAxis) {
        m_dataTree->setDouble(at("CHART_MIN_Y2").c_str(), m_pChart->m_dFixMinY2);
        m_dataTree->setDouble(at("CHART_MAX_Y2").c_str(), m_pChart->m_dFixMaxY2);
    }
}

}  // namespace BNB_PLUGIN
