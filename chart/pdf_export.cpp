// PDF export: not available yet, so it writes nothing and reports it.
#include "chart/plot_chart_ctrl.h"

bool CPlotChartCtrl::ExportPdf(const std::string&) { return false; }
