// How each element draws itself on the chart's current target.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "chart/widen_text.h"
#include "elements/markers.h"
#include "elements/point_elements.h"
#include "elements/text_set.h"
#include "platform/checked_int.h"
#include "platform/device_context.h"
#include "platform/graphics.h"

using platform::DeviceContext;
using platform::GdiObject;
using platform::ObjectRef;
using platform::Point;

namespace {

constexpr int kHighestPenStyle = 15;

// Dash patterns of wide pens in pen widths; entries of 1 stay one pixel.
std::span<const uint32_t> WidePenPattern(int style) {
    static constexpr std::array<uint32_t, 2> kDash{2, 4};
    static constexpr std::array<uint32_t, 2> kDot{1, 3};
    static constexpr std::array<uint32_t, 4> kDashDot{2, 4, 1, 4};
    static constexpr std::array<uint32_t, 6> kDashDotDot{2, 3, 1, 3, 1, 3};
    switch (style) {
        case 1: return kDash;
        case 2: return kDot;
        case 3: return kDashDot;
        case 4: return kDashDotDot;
        default: return {};
    }
}

// The pen of an element's line style. A marker code (above 15) means a solid pen of width 1.
GdiObject MakeElementPen(DeviceContext& dc, const CCurveStyle& style) {
    int s = style.m_nStyle;
    int w = style.m_nWidth;
    // This test must precede DrawnPenStyle, which would turn a marker code into style 0 but leave
    // the marker size as the pen width.
    if (s > kHighestPenStyle) {
        s = 0;
        w = 1;
    }
    s = DrawnPenStyle(s);
    // CreatePen draws dashed styles solid once the width exceeds one pixel, so wide dashed lines
    // need a geometric pen with its own pattern.
    if (w > 1 && s >= 1 && s <= 4) {
        std::vector<uint32_t> dashes;
        // Width 3 with style 3 gives dashes 6, 12, 1, 12. The product is formed in 64 bits and
        // capped, so a huge width cannot wrap round to a short dash.
        for (uint32_t unit : WidePenPattern(s))
            dashes.push_back(unit == 1 ? 1 : static_cast<uint32_t>(std::min<uint64_t>(uint64_t{unit} * static_cast<uint32_t>(w), 0x7FFFFFFF)));
        return dc.ExtCreatePen(platform::PS_GEOMETRIC | platform::PS_USERSTYLE | platform::PS_ENDCAP_SQUARE,
                               static_cast<uint32_t>(w), platform::LogBrush{platform::BS_SOLID, style.m_crLine}, dashes);
    }
    return dc.CreatePen(s, w, style.m_crLine);
}

std::vector<Point> MapPoints(const CPlotChartCtrl& chart, const std::vector<CPlotPoint>& points, int axis) {
    std::vector<Point> mapped;
    mapped.reserve(points.size());
    // On an axis that is neither AXIS_Y nor AXIS_Y2, YToPixelOnAxis puts each point at y 0.
    for (const CPlotPoint& p : points) mapped.push_back(Point{chart.XToPixel(p.x), YToPixelOnAxis(chart, p.y, axis)});
    return mapped;
}

// The markers of a curve or polygon, in their own pen and brush.
void DrawPointMarkers(DeviceContext& dc, std::span<const Point> points, const CCurveStyle& marker) {
    GdiObject pen = dc.CreatePen(platform::PS_SOLID, 1, marker.m_crLine);
    GdiObject brush = dc.CreateSolidBrush(marker.m_crFill);
    // The guards are declared after pen and brush and so are destroyed before them; keep this
    // order, since a GDI object must not be deleted while it is selected.
    platform::SelectGuard selectPen(dc, pen);
    platform::SelectGuard selectBrush(dc, brush);
    for (const Point& p : points) DrawMarker(dc, p.x, p.y, marker);
}

platform::ARGB OpaqueArgb(platform::COLORREF c) {
    // COLORREF keeps red in its lowest byte while ARGB keeps blue there, so the channels are
    // reordered: pure red 0x000000FF becomes 0xFFFF0000.
    return 0xFF000000u | (platform::GetRValue(c) << 16) | (platform::GetGValue(c) << 8) | platform::GetBValue(c);
}

// The GDI+ dash style of a curve: solid for styles above 4; while a metafile is recorded a solid
// line is written as the custom style. A negative style is refused by GDI+ and the pen stays solid.
platform::DashStyle CurveDashStyle(int style, bool recording) {
    int dash = style <= 4 ? style : 0;
    if (dash == 0 && recording) dash = static_cast<int>(platform::DashStyle::Custom);
    // Clamping negatives after the recording test keeps them solid even in a metafile: while
    // recording, style 7 becomes 0 and then Custom, but style -1 becomes plain 0.
    if (dash < 0) dash = 0;
    return static_cast<platform::DashStyle>(dash);
}

}  // namespace

void CBaseCurve::Paint(CPlotChartCtrl& chart, bool bTextPass) {
    DeviceContext* dc = chart.GetTargetDC();
    if (dc == nullptr) return;
    GdiObject pen = MakeElementPen(*dc, m_style);
    GdiObject brush = dc->CreateSolidBrush(m_style.m_crFill);
    // The previous objects are kept so that they can be selected again at the end, before the
    // local pen and brush are destroyed.
    const ObjectRef oldPen = dc->SelectObject(pen);
    const ObjectRef oldBrush = dc->SelectObject(brush);

    Point ptEnd{0, 0};
    Draw(chart, ptEnd, bTextPass);

    // The device context is fetched again because the pointer from before Draw may no longer be
    // valid.
    if (m_bShowLabel && !m_strLabel.empty() && (dc = chart.GetTargetDC()) != nullptr) {
        platform::Size s;
        dc->GetTextExtentPoint32W(WidenText(m_strLabel), s);
        using platform::ClampToInt;
        // The label starts 10 pixels right of the anchor and is centred on its height: anchor
        // (100, 50) with a 40 by 12 text gives left 110, top 44, right 150, bottom 56. Sums are
        // made in 64 bits and clamped, so extreme coordinates do not overflow.
        const int left = ClampToInt(int64_t{ptEnd.x} + 10);
        const int top = ClampToInt(int64_t{ptEnd.y} - s.cy / 2);
        m_rcLabel = platform::Rect{left, top, ClampToInt(int64_t{left} + s.cx), ClampToInt(int64_t{top} + s.cy)};
        DrawLabel(chart);
    }

    // Draw may have handed the device context back for GDI+ drawing.
    if ((dc = chart.GetTargetDC()) != nullptr) {
        if (oldPen) dc->SelectObject(oldPen);
        if (oldBrush) dc->SelectObject(oldBrush);
    }
}

void CBaseCurve::DrawLabel(CPlotChartCtrl& chart) {
    DeviceContext* dc = chart.GetTargetDC();
    if (dc == nullptr || m_strLabel.empty()) return;
    // Relies on m_rcLabel, which Paint sets just before calling this.
    platform::Rect rc = m_rcLabel;
    dc->DrawTextW(WidenText(m_strLabel), rc, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
}

void CPointCurve::Draw(CPlotChartCtrl& chart, Point& ptEnd, bool bTextPass) {
    if (bTextPass || m_points.empty()) return;
    const std::vector<Point> mapped = MapPoints(chart, m_points, m_nAxis);

    // Markers force the GDI route even when the chart uses GDI+, as DrawPointMarkers needs a
    // device context.
    if (!chart.m_bGdiPlus || m_bMarkers) {
        DeviceContext* dc = chart.GetTargetDC();
        if (dc == nullptr) return;
        dc->MoveToEx(mapped.front().x, mapped.front().y);
        // Polyline needs two points; a single one draws no line but still sets ptEnd and gets its
        // marker.
        if (mapped.size() >= 2) dc->Polyline(mapped);
        ptEnd = mapped.back();
        if (m_bMarkers) DrawPointMarkers(*dc, mapped, m_markerStyle);
        return;
    }

    // GDI+ cannot draw through a Graphics whose device context is still held, so it is released
    // before GetTarget. This is why Paint must not reuse its earlier pointer.
    chart.ReleaseTargetDC();
    platform::Graphics* graphics = chart.GetTarget();
    if (graphics == nullptr) return;
    graphics->SetCompositingQuality(chart.m_nCompositingQuality);
    graphics->SetSmoothingMode(chart.m_nSmoothingMode);
    std::vector<platform::PointF> points;
    points.reserve(mapped.size());
    for (const Point& p : mapped) points.push_back(platform::PointF{static_cast<float>(p.x), static_cast<float>(p.y)});
    ptEnd = mapped.back();

    platform::PenF pen;
    pen.color = OpaqueArgb(m_style.m_crLine);
    // Takes the width with its fraction, where the GDI pen uses the whole-pixel m_nWidth.
    pen.width = m_style.m_fWidth;
    pen.startCap = platform::LineCap::Round;
    pen.endCap = platform::LineCap::Round;
    pen.dashStyle = CurveDashStyle(m_style.m_nStyle, chart.m_bRecording);
    // A single point is refused by GDI+ and draws nothing.
    if (m_bGdiplusCurve) graphics->DrawCurve(pen, points);
    else graphics->DrawLines(pen, points);
}

void CClosedPolygon::Draw(CPlotChartCtrl& chart, Point& ptEnd, bool bTextPass) {
    if (bTextPass) return;
    // An empty polygon resets the anchor explicitly, whereas the text pass leaves ptEnd as the
    // caller set it.
    if (m_points.empty()) {
        ptEnd = Point{0, 0};
        return;
    }
    DeviceContext* dc = chart.GetTargetDC();
    if (dc == nullptr) return;
    const std::vector<Point> mapped = MapPoints(chart, m_points, m_nAxis);

    // Winding fill, so that a self-intersecting outline is filled completely.
    const int oldMode = dc->SetPolyFillMode(platform::WINDING);
    ObjectRef oldBrush;
    // The null brush leaves the interior untouched while the pen still draws the outline. With
    // filling on, oldBrush stays empty, and the brush selected by Paint is used.
    if (!m_bFill) oldBrush = dc->SelectObject(DeviceContext::GetStockObject(platform::NULL_BRUSH));
    dc->Polygon(mapped);
    if (oldBrush) dc->SelectObject(oldBrush);
    // SetPolyFillMode returns 0 on failure, in which case there is no earlier mode to restore.
    if (oldMode != 0) dc->SetPolyFillMode(oldMode);
    if (m_bMarkers) DrawPointMarkers(*dc, mapped, m_markerStyle);
    ptEnd = mapped.back();
}

void CPointSet::Draw(CPlotChartCtrl& chart, Point& ptEnd, bool bTextPass) {
    if (bTextPass) return;
    ptEnd = Point{0, 0};
    DeviceContext* dc = chart.GetTargetDC();
    if (dc == nullptr) return;
    for (const CPlotPoint& p : m_points) {
        ptEnd = Point{chart.XToPixel(p.x), YToPixelOnAxis(chart, p.y, m_nAxis)};
        // Markers use the pen and brush Paint has selected; a marker code as style makes that pen
        // solid and one pixel wide. After the loop ptEnd is the last point, or (0, 0) for an empty
        // set.
        DrawMarker(*dc, ptEnd.x, ptEnd.y, m_style);
    }
}

void CTextSet::Draw(CPlotChartCtrl& chart, Point& ptEnd, bool bTextPass) {
    // Texts draw in the text pass only, the reverse of the other elements.
    if (!bTextPass || m_items.empty()) return;
    DeviceContext* dc = chart.GetTargetDC();
    if (dc == nullptr) return;
    // Declared outside the block so that the font outlives its selection, which lasts until
    // oldFont is put back at the end.
    GdiObject font;
    ObjectRef oldFont;
    if (m_font) {
        font = dc->CreateFontIndirect(m_font->GetLogFont());
        oldFont = dc->SelectObject(font);
    }
    // Alignment, colours and background mode outlast this call in the device context, so each old
    // value is kept for the restore below.
    const uint32_t oldAlign = dc->SetTextAlign(static_cast<uint32_t>(m_nTextAlign));
    const platform::COLORREF oldTextColor = dc->SetTextColor(m_style.m_crLine);
    const int oldBkMode = dc->GetBkMode();
    const platform::COLORREF oldBkColor = dc->GetBkColor();
    if (m_bTransparent) {
        dc->SetBkMode(platform::TRANSPARENT);
    } else {
        dc->SetBkMode(platform::OPAQUE);
        dc->SetBkColor(m_style.m_crFill);
    }

    for (const CTextItem& item : m_items) {
        int x, y;
        if (m_bDataCoords) {
            x = chart.XToPixel(item.m_dLeft);
            y = chart.YToPixel(item.m_dTop);
        } else {
            // Without data coordinates the stored position is already in pixels; saturation keeps
            // a double outside the int range from an undefined conversion.
            x = platform::SaturateToInt(item.m_dLeft);
            y = platform::SaturateToInt(item.m_dTop);
        }
        if (chart.m_bGdiPlus) {
            // Passes the narrow text to the chart, while the GDI branch widens it here and fetches
            // the device context for each item.
            chart.DrawTextAt(x, y, item.m_strText);
        } else if (!item.m_strText.empty() && (dc = chart.GetTargetDC()) != nullptr) {
            dc->TextOutW(x, y, WidenText(item.m_strText));
        }
    }

    // Restores through a newly fetched context, as dc may be null or outdated after the loop.
    if ((dc = chart.GetTargetDC()) != nullptr) {
        dc->SetBkColor(oldBkColor);
        dc->SetBkMode(oldBkMode);
        dc->SetTextColor(oldTextColor);
        dc->SetTextAlign(oldAlign);
        if (oldFont) dc->SelectObject(oldFont);
    }
    ptEnd = Point{0, 0};
}
