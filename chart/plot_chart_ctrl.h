// The chart: elements under their layer names, chart-wide settings, axis ranges, the mapping of
// chart coordinates to device pixels, and (with the drawing layer) painting into a target.
#pragma once

#include <cfloat>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "chart/element_key.h"
#include "chart/tick_sequence.h"
#include "elements/axis_ids.h"
#include "elements/base_curve.h"
#include "platform/draw_types.h"
#include "platform/gdi_font.h"
#include "platform/geometry.h"
#include "platform/sys_colors.h"

namespace platform {
class Graphics;
class DeviceContext;
struct ImageEncoder;
}  // namespace platform

// The axis line pen: opaque black, width 1 in world units, flat caps, solid.
inline platform::PenF DefaultAxisPen() { return platform::PenF{}; }

class CPlotChartCtrl {
public:
    // Keys in drawing order; the map never owns its elements.
    using ElementMap = std::map<std::string, CBaseCurve*, ElementKeyLess>;

    CPlotChartCtrl();
    virtual ~CPlotChartCtrl();
    CPlotChartCtrl(const CPlotChartCtrl&) = delete;
    CPlotChartCtrl& operator=(const CPlotChartCtrl&) = delete;

    // Drawing, in slot order.
    virtual void DrawChart(platform::Graphics* target);
    virtual void DrawBackground(const platform::Rect& rc);
    // One pass over the elements; true when it drew the grid.
    virtual bool DrawElements(const platform::Rect& rcPlot, bool bTextPass);
    virtual void DrawAxisLines(const platform::Rect& rcClient);
    virtual void DrawAxes(const platform::Rect& rcClient);
    virtual void DrawY2Axis(const platform::Rect& rcClient);
    virtual void DrawAxisLabels(const platform::Rect& rcClient);
    virtual void DrawGrid(const platform::Rect& rcPlot);

    // Layout pass: computes m_rcPlot from the client rectangle and the label sizes, measuring
    // against a scratch target that has no pixels.
    void RecalcLayout();
    void CalcPlotRect(const platform::Rect& rcClient, platform::Size sizeXLabel, platform::Size sizeYLabel);
    void ReserveY2Space(const platform::Rect& rcClient);

    // Text primitives on the current target; nothing (0 x 0) without a target or for an empty
    // text. While recording, text is measured and drawn on the GDI+ side.
    platform::Size MeasureText(const std::string& text);
    void DrawTextInRect(const std::string& text, const platform::Rect& rc, uint32_t format);
    void DrawTextAt(int x, int y, const std::string& text);

    // Writes the picture in the format asked for ("png", "emf+", ...; empty: the path's
    // extension). False when nothing could be written.
    bool Export(const std::string& path, const std::string& format);
    bool ExportRaster(const std::string& path, const std::string& format);
    // emfType 3: EMF only, 5: EMF+ dual.
    bool ExportMetafile(const std::string& path, int emfType);
    // The chart recorded as a metafile of that type, in memory; empty when it cannot be made.
    std::vector<uint8_t> RecordMetafile(int emfType);
    bool ExportWmf(const std::string& path);
    bool ExportPdf(const std::string& path);
    // The EMF+ recording played onto an SVG page, its texts kept as text.
    bool ExportSvg(const std::string& path);
    // The PDF library places the EMF+ file on a one-page document; true when it was written.
    bool WritePdfFromEmf(const std::u16string& emfPath, const std::u16string& pdfPath);
    // The encoder whose MIME type equals `mimeType` exactly, or null.
    static const platform::ImageEncoder* FindEncoder(std::u16string_view mimeType);

    // Sets the drawing target for a drawing or layout pass; null ends it. Any device context
    // borrowed from the previous target is handed back first.
    void SetTarget(platform::Graphics* target);

    // The stand-in window: a client rectangle of the picture size at the origin.
    void SetWindowSize(int width, int height);
    platform::Rect GetClientRect() const { return m_rcClient; }

    // Every setting back to its default, the map emptied, the ranges free. The tick font, the
    // plot rectangle and the recording flag stay.
    void ResetChart();

    // A new key stores the pointer; a key already held by another object makes the held
    // element take over the given one's content (CopyFrom), and the given one is not stored.
    void SetElement(const std::string& key, CBaseCurve* element);
    void AddElement(CBaseCurve* element);
    CBaseCurve* GetElement(std::string_view key) const;
    void RemoveAllElements() { m_elements.clear(); }
    const ElementMap& Elements() const { return m_elements; }

    // Setters that ignore values out of their range.
    void SetLeftMargin(int margin);
    void SetRightMargin(int margin);
    void SetTopMargin(int margin);
    void SetBottomMargin(int margin);
    void SetBkMode(int mode);
    // Null empties the format (empty labels); an invalid tick format is ignored.
    void SetXFormat(const char* format);
    void SetYFormat(const char* format);
    // Rebuilds the tick font unless all three equal the stored values.
    void SetLabelFont(double factor, int size, std::string_view faceName);

    // The default GUI font scaled by m_dFontSizeFactor, in m_strLabelFontName when one is set.
    void CreateTickFont();
    const platform::Font* GetTickFont() const { return m_fontTicks.get(); }

    // The device context of the current target, cached until released; null without a target.
    platform::DeviceContext* GetTargetDC();
    void ReleaseTargetDC();
    platform::Graphics* GetTarget() const { return m_pGraphics; }

    int XToPixel(double x) const;
    int YToPixel(double y) const;
    int Y2ToPixel(double y) const;
    double LogValue(double v) const;
    // The plot area in the pixels of `picture` (origin at its top-left corner).
    platform::Rect MapPlotRect(const platform::Rect& picture) const;

    // Axis scaling. The range queries also refresh m_bSecondAxis.
    double GetAxisMin(int axis);
    double GetAxisMax(int axis);
    void UpdateScale();
    // Absent values are passed as -DBL_MAX (minimum), DBL_MAX (maximum) and 0 (step).
    void ScaleAxes(double minX, double maxX, double minY, double maxY, double stepX,
                   double stepY, int width, int height);
    // 0 .. the rounded maximum for logarithmic axes; a maximum of 0 or less takes the data's.
    void ScaleAxesFromZero(double maxX, double maxY);
    double Y2Step() const;
    // The tick values of an axis (AXIS_X, AXIS_Y or AXIS_Y2); none for another number.
    TickSequence Ticks(int axis) const;
    std::string FormatTickLabel(int axis, double value) const;

    // Drawing modes.
    bool m_bRecording = false;  // a metafile is being recorded; not reset
    platform::PenF m_penAxis = DefaultAxisPen();
    bool m_bGdiPlus = false;
    int m_nCompositingQuality = 0;
    int m_nSmoothingMode = 0;
    bool m_bLogX = false;
    bool m_bLogY = false;
    double m_dLogBase = 10.0;

    // Frame, grid and background.
    bool m_bSunkenEdge = true;
    bool m_bGridVisible = false;
    bool m_bGridOnTop = true;
    platform::COLORREF m_crGrid = 0;
    int m_nGridPenStyle = 2;
    std::string m_strGridPlotId;
    int m_nBkMode = 2;
    platform::COLORREF m_crBackground = 0xFFFFFF;
    bool m_bBackgroundSet = false;

    // Layout.
    int m_nLeftMargin = 0;
    int m_nRightMargin = 0;
    int m_nTopMargin = 0;
    int m_nBottomMargin = 0;
    platform::Rect m_rcPlot;  // computed by the layout; not reset
    int m_nXTickLength = 2;
    int m_nYTickLength = 2;

    // Texts and fonts.
    std::string m_strLabelX, m_strLabelY, m_strLabelY2;
    std::string m_strLabelPosX, m_strLabelPosY, m_strLabelPosY2;
    double m_dFontSizeFactor = 1.0;
    int m_nLabelFontSize = 12;
    std::string m_strLabelFontName;
    std::string m_strXFormat = "%#.1f";
    std::string m_strYFormat = "%#.1f";
    double m_dXLabelFactor = 1.0;
    double m_dYLabelFactor = 1.0;

    // Axis state.
    int m_nXTicks = 5, m_nYTicks = 5, m_nY2Ticks = 5;
    double m_dCurMinX = 0.0, m_dCurMaxX = 1.0;
    double m_dCurMinY = 0.0, m_dCurMaxY = 1.0;
    double m_dCurMinY2 = 0.0, m_dCurMaxY2 = 1.0;
    double m_dXStep = 0.25, m_dYStep = 0.25;
    double m_dFixMinX = DBL_MAX, m_dFixMaxX = DBL_MAX;
    double m_dFixMinY = DBL_MAX, m_dFixMaxY = DBL_MAX;
    double m_dFixMinY2 = DBL_MAX, m_dFixMaxY2 = DBL_MAX;
    bool m_bRangesFixed = false;
    bool m_bSecondAxis = false;

private:
    // Painting steps shared by the drawing and the layout pass.
    void PaintAxisLineX(const platform::Rect& rcPlot);
    void PaintAxisLineY(const platform::Rect& rcPlot);
    int XAxisHeight() const;
    int YAxisPosition() const;
    void AxisLine(platform::Point from, platform::Point to);
    platform::Size GdiTextExtent(const std::string& text);

    double* StoredMin(int axis);
    double* StoredMax(int axis);

    ElementMap m_elements;
    platform::Graphics* m_pGraphics = nullptr;      // set only while drawing; not owned
    platform::DeviceContext* m_hTargetDC = nullptr;  // borrowed from m_pGraphics
    platform::FontHandle m_fontTicks;
    platform::Rect m_rcClient;
};
