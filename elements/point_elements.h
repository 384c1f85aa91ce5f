// Elements that own an array of points: curves, closed polygons (areas and bars) and point sets.
#pragma once

#include <vector>

#include "elements/base_curve.h"
#include "elements/plot_point.h"

class CPointHost : public CBaseCurve {
public:
    bool GetMinX(double& out) const override;
    double MinX() const override;
    bool GetMaxX(double& out) const override;
    double MaxX() const override;
    bool GetMinY(double& out) const override;
    double MinY() const override;
    bool GetMaxY(double& out) const override;
    double MaxY() const override;
    bool GetXBracket(const CPlotChartCtrl& chart, int& nLeft, int& nRight, int x,
                     int y) const override;
    bool IsEqual(const CBaseCurve* other) const override;
    void CopyFrom(const CBaseCurve* other) override;

    virtual void SetMinX(double v) { m_dMinX = v; }
    virtual void SetMaxX(double v) { m_dMaxX = v; }
    virtual void SetMinY(double v) { m_dMinY = v; }
    virtual void SetMaxY(double v) { m_dMaxY = v; }

    // index < 0: nothing; an existing index is replaced (extents recomputed); any other index
    // appends (extents widened).
    void SetPoint(int index, double x, double y);
    bool GetPoint(int index, double& x, double& y) const;
    void CalcExtents();
    void ClearPoints();
    void ReservePoints(int n);

    std::vector<CPlotPoint> m_points;
    double m_dMinX = DBL_MAX;
    double m_dMinY = DBL_MAX;
    double m_dMaxX = -DBL_MAX;
    double m_dMaxY = -DBL_MAX;

protected:
    CPointHost() = default;
    CPointHost(const CPointHost&) = default;

private:
    void SetEmptyExtents();
    bool ReportsExtents() const { return m_bCalcExtents && !m_bHidden; }
};

class CBasePointCurve : public CPointHost {
public:
    bool m_bFill = false;
    bool m_bMarkers = false;
    CCurveStyle m_markerStyle;

protected:
    CBasePointCurve() = default;
    // The marker style is not part of a copy.
    CBasePointCurve(const CBasePointCurve& other)
        : CPointHost(other), m_bFill(other.m_bFill), m_bMarkers(other.m_bMarkers) {}
};

class CPointCurve : public CBasePointCurve {
public:
    CPointCurve() = default;
    CPointCurve(const CPointCurve&) = default;

    std::unique_ptr<CBaseCurve> Clone() const override;
    void Draw(CPlotChartCtrl& chart, platform::Point& ptEnd, bool bTextPass) override;

    bool m_bGdiplusCurve = false;  // a cardinal curve through the points instead of segments
};

class CClosedPolygon : public CBasePointCurve {
public:
    CClosedPolygon() = default;
    CClosedPolygon(const CClosedPolygon&) = default;

    // Without m_bUseExtents (areas) the polygon takes no part in the axis ranges: all four
    // report 0, while the bool getters still report true.
    double MinX() const override;
    double MaxX() const override;
    double MinY() const override;
    double MaxY() const override;
    std::unique_ptr<CBaseCurve> Clone() const override;
    void Draw(CPlotChartCtrl& chart, platform::Point& ptEnd, bool bTextPass) override;

    bool m_bUseExtents = false;
};

// One marker at each point; m_style is the marker style.
class CPointSet : public CPointHost {
public:
    CPointSet() = default;
    CPointSet(const CPointSet&) = default;

    std::unique_ptr<CBaseCurve> Clone() const override;
    void Draw(CPlotChartCtrl& chart, platform::Point& ptEnd, bool bTextPass) override;
};
