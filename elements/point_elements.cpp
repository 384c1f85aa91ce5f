/*
 * Keeps an element's points together with their smallest and largest coordinates, and answers
 * axis-range and cursor queries from them. SetPoint maintains the stored extents while
 * m_bCalcExtents is on; the Min and Max methods turn them into reported values, replacing the
 * empty state with usable numbers. m_points is public, so code that changes it directly has to
 * call CalcExtents afterwards.
 */
#include "elements/point_elements.h"

#include <cstdint>
#include <limits>

#include "chart/plot_chart_ctrl.h"

namespace {

// Minimum and maximum that pass NaN by, so a NaN point never becomes an extent.
double Lower(double current, double v) { return v < current ? v : current; }
double Higher(double current, double v) { return v > current ? v : current; }

// DBL_MAX marks an extent that no value has reached yet; it must not get into an axis range, so 0
// is given instead.
double ReportedMin(bool reports, double min) { return reports && min != DBL_MAX ? min : 0.0; }

// An element that does not report gives 0 for both ends, while a reporting one without values
// gives the range 0 to 1.
double ReportedMax(bool reports, double min, double max) {
    if (!reports) return 0.0;
    if (max == -DBL_MAX) return 1.0;
    // A single value gets a range of its own.
    if (min == max) return max * 1.05;
    return max;
}

}  // namespace

// These four return true even for an empty or hidden element, with the substitute value in `out`.
// They call the virtual getters, so the overrides in CClosedPolygon take effect here as well.
bool CPointHost::GetMinX(double& out) const { out = MinX(); return true; }
bool CPointHost::GetMaxX(double& out) const { out = MaxX(); return true; }
bool CPointHost::GetMinY(double& out) const { out = MinY(); return true; }
bool CPointHost::GetMaxY(double& out) const { out = MaxY(); return true; }

double CPointHost::MinX() const { return ReportedMin(ReportsExtents(), m_dMinX); }
double CPointHost::MaxX() const { return ReportedMax(ReportsExtents(), m_dMinX, m_dMaxX); }
double CPointHost::MinY() const { return ReportedMin(ReportsExtents(), m_dMinY); }
double CPointHost::MaxY() const { return ReportedMax(ReportsExtents(), m_dMinY, m_dMaxY); }

// Finds the nearest point pixels strictly left and right of x, in whatever order the points are
// stored. With pixels 40, 90 and 120 and x = 100 the result is 90 and 120. A side without a point
// leaves its output untouched, so the caller should preset both.
bool CPointHost::GetXBracket(const CPlotChartCtrl& chart, int& nLeft, int& nRight, int x,
                             int) const {
    if (m_points.empty()) {
        nLeft = chart.XToPixel(MinX());
        nRight = chart.XToPixel(MaxX());
        return true;
    }
    int64_t bestLeft = std::numeric_limits<int64_t>::max();
    int64_t bestRight = std::numeric_limits<int64_t>::max();
    for (const CPlotPoint& p : m_points) {
        const int d = chart.XToPixel(p.x);
        // Widened first, as the difference of two ints can exceed int. A point exactly at x has
        // distance 0 and counts for neither side.
        const int64_t distance = static_cast<int64_t>(d) - x;
        if (distance < 0 && -distance < bestLeft) {
            bestLeft = -distance;
            nLeft = d;
        } else if (distance > 0 && distance < bestRight) {
            bestRight = distance;
            nRight = d;
        }
    }
    return true;
}

// Compares the base part and the extents; the points themselves take no part.
bool CPointHost::IsEqual(const CBaseCurve* other) const {
    if (!CBaseCurve::IsEqual(other)) return false;
    const auto* host = dynamic_cast<const CPointHost*>(other);
    if (host == nullptr) return true;
    return m_dMinX == host->m_dMinX && m_dMaxX == host->m_dMaxX && m_dMinY == host->m_dMinY &&
           m_dMaxY == host->m_dMaxY;
}

// A source that is not a point host passes on its base part only. The fill and marker flags of
// derived classes are not taken here; Clone carries them through the copy constructors.
void CPointHost::CopyFrom(const CBaseCurve* other) {
    if (other == nullptr || other == this) return;
    CBaseCurve::CopyFrom(other);
    const auto* host = dynamic_cast<const CPointHost*>(other);
    if (host == nullptr) return;
    m_dMinX = host->m_dMinX;
    m_dMaxX = host->m_dMaxX;
    m_dMinY = host->m_dMinY;
    m_dMaxY = host->m_dMaxY;
    m_points = host->m_points;
}

void CPointHost::SetPoint(int index, double x, double y) {
    if (index < 0) return;
    if (static_cast<size_t>(index) < m_points.size()) {
        m_points[static_cast<size_t>(index)] = CPlotPoint{x, y};
        // The replaced point may have been an extreme, so the extents may have to shrink: for x
        // values 1, 5, 3, changing 5 to 2 lowers the maximum to 3. Only a full pass finds that,
        // whereas an append can only widen.
        if (m_bCalcExtents) CalcExtents();
        return;
    }
    m_points.push_back(CPlotPoint{x, y});
    if (m_bCalcExtents) {
        m_dMinX = Lower(m_dMinX, x);
        m_dMaxX = Higher(m_dMaxX, x);
        m_dMinY = Lower(m_dMinY, y);
        m_dMaxY = Higher(m_dMaxY, y);
    }
}

bool CPointHost::GetPoint(int index, double& x, double& y) const {
    if (index < 0 || static_cast<size_t>(index) >= m_points.size()) return false;
    x = m_points[static_cast<size_t>(index)].x;
    y = m_points[static_cast<size_t>(index)].y;
    return true;
}

// Discards values given through SetMinX and its siblings, and leaves the extents empty when
// m_bCalcExtents is off.
void CPointHost::CalcExtents() {
    SetEmptyExtents();
    if (!m_bCalcExtents) return;
    for (const CPlotPoint& p : m_points) {
        m_dMinX = Lower(m_dMinX, p.x);
        m_dMaxX = Higher(m_dMaxX, p.x);
        m_dMinY = Lower(m_dMinY, p.y);
        m_dMaxY = Higher(m_dMaxY, p.y);
    }
}

void CPointHost::ClearPoints() {
    m_points.clear();
    SetEmptyExtents();
}

void CPointHost::ReservePoints(int n) {
    // A negative n would turn into a huge size_t, and reserve would throw.
    if (n > 0) m_points.reserve(static_cast<size_t>(n));
}

// The limits are reversed so that the first ordinary value replaces both the minimum and the
// maximum.
void CPointHost::SetEmptyExtents() {
    m_dMinX = m_dMinY = DBL_MAX;
    m_dMaxX = m_dMaxY = -DBL_MAX;
}

double CClosedPolygon::MinX() const { return m_bUseExtents ? CPointHost::MinX() : 0.0; }
double CClosedPolygon::MaxX() const { return m_bUseExtents ? CPointHost::MaxX() : 0.0; }
double CClosedPolygon::MinY() const { return m_bUseExtents ? CPointHost::MinY() : 0.0; }
double CClosedPolygon::MaxY() const { return m_bUseExtents ? CPointHost::MaxY() : 0.0; }

// Each concrete class needs a Clone that names its own type; an inherited one would copy only the
// base part.
std::unique_ptr<CBaseCurve> CPointCurve::Clone() const {
    return std::make_unique<CPointCurve>(*this);
}
std::unique_ptr<CBaseCurve> CClosedPolygon::Clone() const {
    return std::make_unique<CClosedPolygon>(*this);
}
std::unique_ptr<CBaseCurve> CPointSet::Clone() const {
    return std::make_unique<CPointSet>(*this);
}
