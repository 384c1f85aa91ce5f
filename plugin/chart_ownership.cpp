// The plug-in's ownership of its chart control.
#include "chart/plot_chart_ctrl.h"
#include "plugin/tulvar_plugin.h"

namespace BNB_PLUGIN {

void tulvar_plugin::DeleteChart() {
    delete m_pChart;
    m_pChart = nullptr;
}

}  // namespace BNB_PLUGIN
