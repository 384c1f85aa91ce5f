// A set of texts at given boxes, drawn in one font.
#pragma once

#include <string>
#include <vector>

#include "elements/base_curve.h"
#include "platform/gdi_font.h"

struct CTextItem {
    std::string m_strText;
    double m_dLeft = 0.0;
    double m_dTop = 0.0;
    double m_dRight = 0.0;
    double m_dBottom = 0.0;
};

class CTextSet : public CBaseCurve {
public:
    // The font of the default GUI font (or a plain "Arial" when that cannot be had).
    CTextSet();
    // A font of its own made from `font`'s description; no font for a null `font`.
    explicit CTextSet(const platform::Font* font);
    // Everything CopyFrom takes; the text alignment starts at 0.
    CTextSet(const CTextSet& other);

    // A text set takes part in no range query: the bool getters report false, and the values
    // are only meaningful with m_bDataCoords.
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
    std::unique_ptr<CBaseCurve> Clone() const override;
    void Draw(CPlotChartCtrl& chart, platform::Point& ptEnd, bool bTextPass) override;
    void DrawLabel(CPlotChartCtrl& chart) override;
    bool IsEqual(const CBaseCurve* other) const override;
    void CopyFrom(const CBaseCurve* other) override;

    // index < 0: nothing; an existing index is replaced; any other index appends.
    void SetText(int index, std::string text, const platform::Rect& box);

    std::vector<CTextItem> m_items;
    platform::FontHandle m_font;  // null when no font could be made
    bool m_bTransparent = true;
    bool m_bDataCoords = false;   // item boxes in chart coordinates instead of device pixels
    int m_nTextAlign = 0;
    double m_dMinX = DBL_MAX;
    double m_dMinY = DBL_MAX;
    double m_dMaxX = -DBL_MAX;
    double m_dMaxY = -DBL_MAX;

private:
    void CopyContentFrom(const CTextSet& other);
};
