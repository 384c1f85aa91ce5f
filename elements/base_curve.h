// The abstract chart element: style, name, flags and y axis, and the virtual operations every
// element answers, in the order of their table slots.
#pragma once

#include <cfloat>
#include <memory>
#include <string>

#include "elements/axis_ids.h"
#include "elements/curve_style.h"
#include "platform/geometry.h"

class CPlotChartCtrl;

class CBaseCurve {
public:
    virtual ~CBaseCurve() = default;

    // Extents. The bool getters report whether the element takes part in a range query.
    virtual bool GetMinX(double& out) const = 0;
    virtual double MinX() const = 0;
    virtual bool GetMaxX(double& out) const = 0;
    virtual double MaxX() const = 0;
    virtual bool GetMinY(double& out) const = 0;
    virtual double MinY() const = 0;
    virtual bool GetMaxY(double& out) const = 0;
    virtual double MaxY() const = 0;

    // Sets up pen and brush, calls Draw and draws the label.
    virtual void Paint(CPlotChartCtrl& chart, bool bTextPass);
    // The device x positions of the element nearest to the left and right of (x, y).
    virtual bool GetXBracket(const CPlotChartCtrl& chart, int& nLeft, int& nRight, int x,
                             int y) const = 0;
    virtual std::unique_ptr<CBaseCurve> Clone() const = 0;
    // ptEnd receives the device position of the last point drawn, the label's anchor.
    virtual void Draw(CPlotChartCtrl& chart, platform::Point& ptEnd, bool bTextPass) = 0;
    virtual void DrawLabel(CPlotChartCtrl& chart);
    virtual bool IsEqual(const CBaseCurve* other) const;
    // Takes over the content of `other`; identity (name, hidden, extents flag, axis) stays.
    virtual void CopyFrom(const CBaseCurve* other);

    CCurveStyle m_style;
    platform::Rect m_rcLabel;  // set when the label is drawn
    std::string m_strName;     // the element's key in the chart
    std::string m_strLabel;
    bool m_bHidden = false;
    bool m_bCalcExtents = true;
    bool m_bShowLabel = false;
    int m_nAxis = AXIS_Y;

protected:
    CBaseCurve() = default;
    // Copies every field; used by Clone.
    CBaseCurve(const CBaseCurve&) = default;
    CBaseCurve& operator=(const CBaseCurve&) = delete;
};

// YToPixel for AXIS_Y, Y2ToPixel for AXIS_Y2, 0 for any other axis.
int YToPixelOnAxis(const CPlotChartCtrl& chart, double y, int axis);
