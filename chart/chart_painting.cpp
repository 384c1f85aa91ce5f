// Chart painting arrives with the drawing layer; until then the chart draws nothing.
#include "chart/plot_chart_ctrl.h"

void CPlotChartCtrl::DrawChart(platform::Graphics*) {}
void CPlotChartCtrl::DrawBackground(const platform::Rect&) {}
bool CPlotChartCtrl::DrawElements(const platform::Rect&, bool) { return false; }
void CPlotChartCtrl::DrawAxisLines(const platform::Rect&) {}
void CPlotChartCtrl::DrawAxes(const platform::Rect&) {}
void CPlotChartCtrl::DrawY2Axis(const platform::Rect&) {}
void CPlotChartCtrl::DrawAxisLabels(const platform::Rect&) {}
void CPlotChartCtrl::DrawGrid(const platform::Rect&) {}
