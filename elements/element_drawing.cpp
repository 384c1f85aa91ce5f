// Element drawing arrives with the drawing layer; until then elements draw nothing.
#include "elements/point_elements.h"
#include "elements/text_set.h"

void CBaseCurve::Paint(CPlotChartCtrl&, bool) {}
void CBaseCurve::DrawLabel(CPlotChartCtrl&) {}
void CPointCurve::Draw(CPlotChartCtrl&, platform::Point&, bool) {}
void CClosedPolygon::Draw(CPlotChartCtrl&, platform::Point&, bool) {}
void CPointSet::Draw(CPlotChartCtrl&, platform::Point&, bool) {}
void CTextSet::Draw(CPlotChartCtrl&, platform::Point&, bool) {}
