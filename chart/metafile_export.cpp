// Metafile and PDF exports: not available yet, so they write nothing and report it.
#include "chart/plot_chart_ctrl.h"

bool CPlotChartCtrl::ExportMetafile(const std::string&, int) { return false; }
bool CPlotChartCtrl::ExportWmf(const std::string&) { return false; }
bool CPlotChartCtrl::ExportPdf(const std::string&) { return false; }
