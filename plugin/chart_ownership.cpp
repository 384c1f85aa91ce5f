// The plug-in's ownership of its chart control.
#include "plugin/tulvar_plugin.h"

namespace BNB_PLUGIN {

// No chart control is made yet, so there is nothing to destroy; the chart's own code takes over
// here, deleting `m_pChart` before it is set to null.
void tulvar_plugin::DeleteChart() { m_pChart = nullptr; }

}  // namespace BNB_PLUGIN
