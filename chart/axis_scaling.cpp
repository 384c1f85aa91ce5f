// Axis ranges from the element extents and the requested ranges, steps and scale types.
#include <cmath>

#include "chart/nice_scale.h"
#include "chart/plot_chart_ctrl.h"
#include "platform/checked_int.h"

namespace {

// DBL_MAX in a stored range end stands for "not set"; a NaN fails the comparison and counts as not
// set too.
bool IsSet(double stored) { return stored < DBL_MAX; }

int IntervalsFor(int pixels) { return pixels > 160 ? 10 : 5; }

}  // namespace

double* CPlotChartCtrl::StoredMin(int axis) {
    switch (axis) {
        case AXIS_X: return &m_dFixMinX;
        case AXIS_Y: return &m_dFixMinY;
        case AXIS_Y2: return &m_dFixMinY2;
    }
    return nullptr;
}

double* CPlotChartCtrl::StoredMax(int axis) {
    switch (axis) {
        case AXIS_X: return &m_dFixMaxX;
        case AXIS_Y: return &m_dFixMaxY;
        case AXIS_Y2: return &m_dFixMaxY2;
    }
    return nullptr;
}

// Besides returning the minimum, this refreshes m_bSecondAxis, which GetAxisMax reads, so the
// minimum has to be asked for first. With an empty chart or fixed ranges it returns early and
// leaves the flag as it was.
double CPlotChartCtrl::GetAxisMin(int axis) {
    const double* stored = StoredMin(axis);
    if (stored == nullptr) return 0.0;
    if (m_elements.empty()) return IsSet(*stored) ? *stored : 0.0;
    if (m_bRangesFixed) return *stored;

    m_bSecondAxis = false;
    double m = DBL_MAX;
    for (const auto& [key, element] : m_elements) {
        if (element->m_nAxis == AXIS_Y2) m_bSecondAxis = true;
        double v;
        bool reported = false;
        if (axis == AXIS_X)
            reported = element->GetMinX(v);
        else if (element->m_nAxis == axis)
            reported = element->GetMinY(v);
        if (reported && v < m) m = v;
    }
    // While ranges are not fixed, the stored end can widen the range but not narrow it: with data
    // from 3, a stored 0 gives 0 and a stored 5 still gives 3.
    if (IsSet(*stored) && *stored < m) m = *stored;
    return m;
}

double CPlotChartCtrl::GetAxisMax(int axis) {
    const double* stored = StoredMax(axis);
    if (stored == nullptr) return 1.0;
    if (m_elements.empty()) return IsSet(*stored) ? *stored : 1.0;
    // This comes before the test for fixed ranges, so without a second axis an unset stored
    // maximum yields 1.0 instead of DBL_MAX.
    if (axis == AXIS_Y2 && !m_bSecondAxis) return IsSet(*stored) ? *stored : 1.0;
    if (m_bRangesFixed) return *stored;

    // Unlike the minimum, every element on the axis takes part, reporting or not.
    double m = -DBL_MAX;
    for (const auto& [key, element] : m_elements) {
        double v;
        if (axis == AXIS_X)
            v = element->MaxX();
        else if (element->m_nAxis == axis)
            v = element->MaxY();
        else
            continue;
        if (v > m) m = v;
    }
    if (IsSet(*stored) && *stored > m) m = *stored;
    return m;
}

// Brings the current ranges and spacings in line with the elements and stored ends. Each minimum
// is taken before its maximum because GetAxisMin sets m_bSecondAxis. A range of 0 to 10 with 11
// ticks gives a spacing of 1.
void CPlotChartCtrl::UpdateScale() {
    m_dCurMinX = GetAxisMin(AXIS_X);
    m_dCurMaxX = GetAxisMax(AXIS_X);
    m_dCurMinY = GetAxisMin(AXIS_Y);
    m_dCurMaxY = GetAxisMax(AXIS_Y);
    m_dCurMinY2 = GetAxisMin(AXIS_Y2);
    m_dCurMaxY2 = GetAxisMax(AXIS_Y2);
    // One tick position gives a spacing that is not a number: that axis gets no tick marks.
    m_dXStep = (m_dCurMaxX - m_dCurMinX) / (m_nXTicks - 1);
    m_dYStep = (m_dCurMaxY - m_dCurMinY) / (m_nYTicks - 1);
}

// A minimum of -DBL_MAX, a maximum of DBL_MAX and a step of 0 mean "not given"; missing ends come
// from the data. The x axis is finished and stored before y is worked out, and the second axis
// follows if UpdateScale found one.
void CPlotChartCtrl::ScaleAxes(double minX, double maxX, double minY, double maxY, double stepX,
                               double stepY, int width, int height) {
    UpdateScale();

    const bool minXGiven = minX != -DBL_MAX;
    if (!minXGiven) minX = GetAxisMin(AXIS_X);
    const bool maxXGiven = maxX != DBL_MAX;
    if (!maxXGiven) maxX = GetAxisMax(AXIS_X);
    RoundRange(stepX, stepX != 0.0, minX, minXGiven, maxX, maxXGiven, IntervalsFor(width));
    m_nXTicks = TickCount(minX, maxX, stepX, m_nXTicks);
    m_dFixMinX = minX;
    m_dFixMaxX = maxX;
    UpdateScale();

    const bool minYGiven = minY != -DBL_MAX;
    if (!minYGiven) minY = GetAxisMin(AXIS_Y);
    const bool maxYGiven = maxY != DBL_MAX;
    if (!maxYGiven) maxY = GetAxisMax(AXIS_Y);
    RoundRange(stepY, stepY != 0.0, minY, minYGiven, maxY, maxYGiven, IntervalsFor(height));
    m_nYTicks = TickCount(minY, maxY, stepY, m_nYTicks);
    m_dFixMinY = minY;
    m_dFixMaxY = maxY;
    UpdateScale();

    if (m_bSecondAxis) {
        double min2 = GetAxisMin(AXIS_Y2);
        double max2 = GetAxisMax(AXIS_Y2);
        double step2 = 0.0;
        // The data ends count as given, so the second axis is not drawn down to zero.
        RoundRange(step2, false, min2, min2 != -DBL_MAX, max2, max2 != DBL_MAX,
                   IntervalsFor(height));
        m_nY2Ticks = TickCount(min2, max2, step2, m_nY2Ticks);
        m_dFixMinY2 = min2;
        m_dFixMaxY2 = max2;
        UpdateScale();
    }
    // From here on GetAxisMin and GetAxisMax return the stored ends as they are. A requested
    // minimum of 5 over data from 0 therefore takes effect at the next UpdateScale, such as the
    // one DrawAxes starts with; the calls above still saw 0.
    m_bRangesFixed = true;
}

namespace {

// The maximum rounded up to a multiple of its own nice step, back in chart units.
double RoundedFromZero(double max, double labelFactor) {
    const double step = NiceStep(max, 10);
    if (!(step > 0.0)) return max;
    // If the nice step for 47 is 5, 47 / 5 rounds up to 10 and gives 50. The division then turns
    // label units back into chart units.
    return platform::SaturateToInt(std::ceil(max / step)) * step / labelFactor;
}

}  // namespace

// A maximum of zero or less is taken from the data and multiplied by the label factor, because
// RoundedFromZero expects label units and divides by that factor.
void CPlotChartCtrl::ScaleAxesFromZero(double maxX, double maxY) {
    UpdateScale();
    if (maxX <= 0.0) maxX = m_dXLabelFactor * GetAxisMax(AXIS_X);
    if (maxY <= 0.0) maxY = m_dYLabelFactor * GetAxisMax(AXIS_Y);
    GetAxisMin(AXIS_X);
    GetAxisMin(AXIS_Y);
    maxX = RoundedFromZero(maxX, m_dXLabelFactor);
    maxY = RoundedFromZero(maxY, m_dYLabelFactor);
    m_dFixMinX = 0.0;
    m_dFixMaxX = maxX;
    UpdateScale();
    m_dFixMinY = 0.0;
    m_dFixMaxY = maxY;
    UpdateScale();
    // The ranges stay open, so a later UpdateScale still widens them to the data; negative values
    // pull the minimum below the stored zero.
    m_bRangesFixed = false;
}

double CPlotChartCtrl::Y2Step() const {
    return (m_dCurMaxY2 - m_dCurMinY2) / (m_nY2Ticks - 1);
}

// The sequences rest on the current ranges and tick counts, so UpdateScale has to run after a
// change to either.
TickSequence CPlotChartCtrl::Ticks(int axis) const {
    switch (axis) {
        case AXIS_X: return TickSequence(m_dCurMinX, m_dCurMaxX, m_dXStep);
        case AXIS_Y: return TickSequence(m_dCurMinY, m_dCurMaxY, m_dYStep);
        case AXIS_Y2: return TickSequence(m_dCurMinY2, m_dCurMaxY2, Y2Step());
    }
    return TickSequence(0, 0, 0);
}
