// A chart with every kind of element, both y axes and all three titles, for the tests of the
// chart's metafile exports; the picture it paints directly is what a played metafile must match.
#pragma once

#include <cfloat>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"
#include "platform/graphics.h"
#include "platform/metafile_reader/metafile_parser.h"
#include "platform/raster_target.h"

namespace chart_sample {

// Flat colours (COLORREF 0x00BBGGRR), each used by one element only.
constexpr platform::COLORREF kAreaFill = 0xF0D8B8;
constexpr platform::COLORREF kBarFill = 0x40B040;
// The colours read blue first: 0xC04000 is blue 0xC0, green 0x40, red 0, so this curve is blue and
// not brown.
constexpr platform::COLORREF kSolidCurve = 0xC04000;
constexpr platform::COLORREF kDashedCurve = 0x0000C0;
constexpr platform::COLORREF kSecondAxisCurve = 0x800080;
constexpr platform::COLORREF kMarkerFill = 0x00A0FF;
constexpr platform::COLORREF kMarkerLine = 0x004060;

constexpr int kWidth = 640, kHeight = 400;

// The two escaped bytes are the UTF-8 form of the superscript three. The slash ends the second
// escape because it is no hex digit.
inline const char* const kTitleX = "Flow Q [m\xC2\xB3/h]";
inline const char* const kTitleY = "Head H [m]";
inline const char* const kTitleY2 = "Power P [kW]";
inline const char* const kNote = "operating point";

// The chart is given the addresses of the element members beside it, so they must stay in place as
// long as it uses them. That is why copying is deleted: a copied chart could refer to the elements
// of the original.
struct SampleChart {
    CPlotChartCtrl chart;
    CClosedPolygon area, bar;
    CPointCurve solid, dashed, second;
    CPointSet markers;
    CTextSet note;

    explicit SampleChart(int width = kWidth, int height = kHeight) {
        chart.SetWindowSize(width, height);
        chart.SetLeftMargin(5);
        chart.SetRightMargin(34);
        chart.SetTopMargin(20);
        chart.SetBottomMargin(30);
        chart.SetXFormat("%.0f");
        chart.SetYFormat("%.0f");
        chart.m_strLabelX = kTitleX;
        chart.m_strLabelY = kTitleY;
        chart.m_strLabelY2 = kTitleY2;
        chart.m_bGridVisible = true;
        chart.m_bGridOnTop = false;
        chart.m_crGrid = 0xC0C0C0;

        area.m_strName = "10_FLAECHE000";
        area.m_bFill = true;
        area.m_style.m_crLine = kAreaFill;
        area.m_style.m_crFill = kAreaFill;
        bar.m_strName = "15_BAR000";
        bar.m_bFill = true;
        bar.m_bUseExtents = true;
        bar.m_style.m_crLine = kBarFill;
        bar.m_style.m_crFill = kBarFill;
        // The corners run round a rectangle from x 1500 to 1700 and y 0 to 300. Only the first
        // needs its type spelled out, since the list's element type is deduced from it.
        for (auto [x, y] : {std::pair{1500.0, 0.0}, {1700.0, 0.0}, {1700.0, 300.0}, {1500.0, 300.0}})
            bar.SetPoint(99, x, y);
        solid.m_strName = "20_DEFAULT000";
        solid.m_style.m_crLine = kSolidCurve;
        solid.m_style.m_nWidth = 2;
        solid.m_style.m_fWidth = 2;
        dashed.m_strName = "20_DEFAULT001";
        dashed.m_style.m_crLine = kDashedCurve;
        dashed.m_style.m_nStyle = 1;
        second.m_strName = "20_DEFAULT002";
        second.m_nAxis = AXIS_Y2;
        second.m_style.m_crLine = kSecondAxisCurve;
        second.m_style.m_nWidth = 2;
        second.m_style.m_fWidth = 2;
        // Eleven points at q = 0, 200, ... 2000. Over that range the solid curve falls from 1200
        // to 200 (0.00025 * 2000 * 2000 = 1000), the dashed one rises from 100 to 900, and the
        // second-axis one runs from 2 to 10.
        for (int i = 0; i <= 10; ++i) {
            const double q = i * 200.0;
            solid.SetPoint(i, q, 1200 - 0.00025 * q * q);
            area.SetPoint(i, q, 1200 - 0.00025 * q * q);
            dashed.SetPoint(i, q, 100 + 0.0002 * q * q);
            second.SetPoint(i, q, 2 + 0.004 * q);
        }
        // Two more corners after indices 0 to 10 take the outline down to y 0 and back to x 0, so
        // the area reaches from the solid curve to the base line.
        area.SetPoint(11, 2000, 0);
        area.SetPoint(12, 0, 0);
        markers.m_strName = "50_POINTS000";
        markers.m_style.m_nStyle = 17;  // full circle
        markers.m_style.m_nWidth = 9;
        markers.m_style.m_crLine = kMarkerLine;
        markers.m_style.m_crFill = kMarkerFill;
        // Markers sit 60 above the solid curve at x 350, 700, 1050 and 1400; the first is at 1200
        // - 30.625 + 60 = 1229.375, higher than the curve's own maximum.
        for (int i = 1; i < 5; ++i) markers.SetPoint(i, i * 350.0, 1200 - 0.00025 * i * i * 350.0 * 350.0 + 60);
        note.m_strName = "60_TEXT000";
        note.m_bDataCoords = true;
        // The box has no extent: both corners are the point x 200, y 600, given in data units
        // because of the flag above.
        note.SetText(0, kNote, platform::Rect{200, 600, 200, 600});
        // The list type is written out because the addresses have different pointer types, from
        // which no common element type can be deduced.
        for (CBaseCurve* e : std::initializer_list<CBaseCurve*>{&area, &bar, &solid, &dashed, &second, &markers, &note})
            chart.AddElement(e);
        // Scaling and layout come after the elements have been added and use the same size as the
        // window.
        chart.ScaleAxes(-DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, 0, 0, width, height);
        chart.RecalcLayout();
    }
    // Members are destroyed in reverse order, so the elements go before the chart. Emptying the
    // chart first keeps it from holding addresses of destroyed elements.
    ~SampleChart() { chart.RemoveAllElements(); }
    SampleChart(const SampleChart&) = delete;
    SampleChart& operator=(const SampleChart&) = delete;

    // The picture painted straight onto a raster target, as a raster export paints it.
    std::unique_ptr<platform::RasterTarget> Paint(bool gdiPlus) {
        // The flag is changed for this one drawing and put back before returning, so successive
        // calls with either value do not affect each other or a later export.
        const bool kept = chart.m_bGdiPlus;
        chart.m_bGdiPlus = gdiPlus;
        const platform::Rect c = chart.GetClientRect();
        auto target = platform::RasterTarget::Create(c.right - c.left, c.bottom - c.top);
        // If no target could be made, drawing is skipped and the caller gets null, so the result
        // must be tested before use.
        if (target) {
            platform::Graphics graphics(*target);
            chart.DrawChart(&graphics);
        }
        chart.m_bGdiPlus = kept;
        return target;
    }

    // The texts every drawing holds: the labels at both ends of each axis, the titles and the note.
    std::vector<std::string> SureTexts() const {
        // The axis limits are read at the time of the call, so the labels follow the scaling then
        // in force.
        return {chart.FormatTickLabel(AXIS_X, chart.m_dCurMinX), chart.FormatTickLabel(AXIS_X, chart.m_dCurMaxX),
                chart.FormatTickLabel(AXIS_Y, chart.m_dCurMinY), chart.FormatTickLabel(AXIS_Y, chart.m_dCurMaxY),
                chart.FormatTickLabel(AXIS_Y, chart.m_dCurMinY2), chart.FormatTickLabel(AXIS_Y, chart.m_dCurMaxY2),
                kTitleX, kTitleY, kTitleY2, kNote};
    }
};

}  // namespace chart_sample
