// Painting the chart: background, layout, axes with ticks and labels, titles, grid, the elements
// in two passes and the frame.
#include <cmath>
#include <cstdint>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "chart/tick_labels.h"
#include "chart/tick_sequence.h"
#include "chart/widen_text.h"
#include "platform/ascii_text.h"
#include "platform/checked_int.h"
#include "platform/device_context.h"
#include "platform/graphics.h"
#include "platform/raster_target.h"

using platform::ClampToInt;
using platform::DeviceContext;
using platform::GdiObject;
using platform::ObjectRef;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

using platform::AsciiEqualsIgnoringCase;

// The sum is formed in 64 bits and limited to the int range, so extreme margins or pixel positions
// cannot overflow the layout arithmetic.
int Add(int a, int64_t b) { return ClampToInt(int64_t{a} + b); }

// COLORREF keeps red in its lowest byte, ARGB keeps blue there, so the channels change places:
// 0x000080FF becomes 0xFFFF8000, with full alpha on top.
platform::ARGB Opaque(platform::COLORREF c) {
    return 0xFF000000u | (platform::GetRValue(c) << 16) | (platform::GetGValue(c) << 8) | platform::GetBValue(c);
}

// One axis pass: a tick mark on each pixel that tick values land on, and the labels that the loop
// over every value keeps, `first` before them and `last` after them.
template <class PixelOf, class TickAt, class LabelAt>
std::vector<CTickLabel> TickMarksAndLabels(const TickSequence& ticks, PixelOf&& pixelOf, TickAt&& tickAt,
                                           LabelAt&& labelAt, const CTickLabel& first, const CTickLabel& last,
                                           int dx, int dy) {
    std::vector<CTickLabel> labels{first};
    ForEachTickPixel(ticks, pixelOf, [&](const TickPixel& run) {
        tickAt(run.pixel);
        // Label i on this pixel is built from the value i steps after the run's first one, and
        // only when AcceptTickLabelsOnPixel asks for it.
        AcceptTickLabelsOnPixel(
            labels, run.count, [&](uint64_t i) { return labelAt(ticks.Advance(run.value, i), run.pixel); }, first,
            last, dx, dy);
    });
    // Both end labels are in the list whatever the loop accepted, so an axis without tick marks
    // still shows its range.
    labels.push_back(last);
    return labels;
}

platform::PointF ToPointF(Point p) { return platform::PointF{static_cast<float>(p.x), static_cast<float>(p.y)}; }

platform::RectF ToRectF(const Rect& r) {
    return platform::RectF{static_cast<float>(r.left), static_cast<float>(r.top),
                           static_cast<float>(int64_t{r.right} - r.left), static_cast<float>(int64_t{r.bottom} - r.top)};
}

// A GDI+ font made from a device context's font keeps face, height and style; GDI+ fonts have no
// escapement (rotation goes through the world transform).
platform::LogFont GraphicsFontFrom(const DeviceContext& dc) {
    platform::LogFont font = dc.GetCurrentFont();
    font.lfEscapement = 0;
    font.lfOrientation = 0;
    return font;
}

}  // namespace

// ---- Drawing targets ---------------------------------------------------------------------------

void CPlotChartCtrl::DrawChart(platform::Graphics* target) {
    // GDI calls and GDI+ calls take turns on one target. The GDI+ helpers release the device
    // context before they draw, so a DeviceContext pointer held across such a call is stale and
    // has to be fetched again with GetTargetDC.
    if (target == nullptr) return;
    SetTarget(target);
    Rect clip;
    DeviceContext* dc = GetTargetDC();
    if (dc != nullptr && dc->GetClipBox(clip) != platform::ERROR_REGION) {
        const Rect c = m_rcClient;
        DrawBackground(c);

        dc = GetTargetDC();
        const int oldBkMode = dc->SetBkMode(platform::TRANSPARENT);
        // The font object is declared out here so that it outlives its selection; the old font is
        // selected back before this block ends.
        GdiObject tickFont;
        ObjectRef oldFont;
        if (m_fontTicks) {
            tickFont = dc->CreateFontIndirect(m_fontTicks->GetLogFont());
            oldFont = dc->SelectObject(tickFont);
        }

        // The whole client area is only a starting value. DrawAxes narrows m_rcPlot to the real
        // plot, which titles, grid and elements then read, so it has to come before them.
        m_rcPlot = c;
        DrawAxes(c);
        DrawAxisLabels(c);
        if (m_bGridVisible && !m_bGridOnTop) DrawGrid(m_rcPlot);
        DrawElements(m_rcPlot, false);
        if (m_bGridVisible && m_bGridOnTop) DrawGrid(m_rcPlot);
        DrawElements(m_rcPlot, true);
        // The elements may have covered the axis lines that DrawAxes painted, so the lines are
        // painted once more on top.
        DrawAxisLines(c);

        if ((dc = GetTargetDC()) != nullptr) {
            if (m_bSunkenEdge) dc->DrawEdge(c, platform::EDGE_ETCHED, platform::BF_RECT);
            if (oldBkMode != 0) dc->SetBkMode(oldBkMode);
            if (oldFont) dc->SelectObject(oldFont);
        }
    }
    ReleaseTargetDC();
    SetTarget(nullptr);
}

// Works out m_rcPlot and the current ranges without producing a picture, by running DrawAxes
// against a scratch target. The tick font is selected just as in DrawChart, since the margins
// depend on text sizes.
void CPlotChartCtrl::RecalcLayout() {
    if (m_elements.empty()) {
        // An empty chart keeps its frame, grid and background settings but shows no labels.
        const int left = m_nLeftMargin, right = m_nRightMargin, top = m_nTopMargin, bottom = m_nBottomMargin;
        const bool sunken = m_bSunkenEdge, grid = m_bGridVisible, gdiPlus = m_bGdiPlus;
        const int bkMode = m_nBkMode, gridStyle = m_nGridPenStyle;
        const platform::COLORREF gridColor = m_crGrid, background = m_crBackground;
        ResetChart();
        m_nLeftMargin = left, m_nRightMargin = right, m_nTopMargin = top, m_nBottomMargin = bottom;
        m_bSunkenEdge = sunken, m_bGridVisible = grid, m_bGdiPlus = gdiPlus;
        m_nBkMode = bkMode, m_nGridPenStyle = gridStyle;
        m_crGrid = gridColor, m_crBackground = background;
        m_strXFormat.clear();
        m_strYFormat.clear();
    }
    // The layout needs text extents only: a scratch target measures without pixels, so a huge
    // picture costs nothing here.
    auto scratch = platform::RasterTarget::CreateScratch(m_rcClient.right - m_rcClient.left,
                                                         m_rcClient.bottom - m_rcClient.top);
    platform::Graphics graphics(*scratch);
    SetTarget(&graphics);
    if (DeviceContext* dc = GetTargetDC()) {
        GdiObject tickFont;
        ObjectRef oldFont;
        if (m_fontTicks) {
            tickFont = dc->CreateFontIndirect(m_fontTicks->GetLogFont());
            oldFont = dc->SelectObject(tickFont);
        }
        m_rcPlot = m_rcClient;
        // An empty chart skips this, so its plot rectangle stays equal to the client area.
        if (!m_elements.empty()) DrawAxes(m_rcClient);
        if ((dc = GetTargetDC()) != nullptr && oldFont) dc->SelectObject(oldFont);
    }
    ReleaseTargetDC();
    SetTarget(nullptr);
}

// Fills the area only in background mode 2; in other modes the target keeps what it already shows.
void CPlotChartCtrl::DrawBackground(const Rect& rc) {
    DeviceContext* dc = GetTargetDC();
    Rect clip;
    if (dc == nullptr || dc->GetClipBox(clip) == platform::ERROR_REGION || m_nBkMode != 2) return;
    GdiObject brush = dc->CreateSolidBrush(m_crBackground);
    dc->FillRect(rc, brush);
}

// ---- Layout ------------------------------------------------------------------------------------

void CPlotChartCtrl::CalcPlotRect(const Rect& c, Size sx, Size sy) {
    // A margin large enough for its text is used as it is; otherwise the text size plus some
    // padding replaces it. With a y label 45 wide, a left margin of 50 stays 50, while 30 becomes
    // 45 + 21 = 66.
    m_rcPlot.left = Add(c.left, m_nLeftMargin < sy.cx ? int64_t{sy.cx} + 21 : m_nLeftMargin);
    m_rcPlot.top = Add(c.top, m_nTopMargin < sy.cy ? sy.cy : m_nTopMargin);
    m_rcPlot.bottom = Add(c.bottom, -(m_nBottomMargin < sx.cy ? int64_t{sx.cy} + 16 : m_nBottomMargin));
    // The last x label is centred on the axis end, so half of it hangs over on the right. A label
    // 60 wide needs 30: a margin of 20 becomes 38.
    const int half = sx.cx / 2;
    m_rcPlot.right = Add(c.right, -(m_nRightMargin < half ? int64_t{half} + 8 : m_nRightMargin));
}

void CPlotChartCtrl::ReserveY2Space(const Rect& c) {
    if (!m_bSecondAxis || GetTargetDC() == nullptr) return;
    const Size s = GdiTextExtent(FormatTickLabel(AXIS_Y, m_dCurMaxY2));
    // Room for the tick mark, its gap and the label: a label 40 wide and a tick length of 3 need
    // 40 + 6 + 2 = 48. A title that is not at the top stands upright, so its height adds to the
    // width: 12 high makes 64.
    int64_t b = int64_t{s.cx} + 2 * int64_t{m_nYTickLength} + 2;
    if (!m_strLabelY2.empty() && !AsciiEqualsIgnoringCase(m_strLabelPosY2, "TOP")) b += int64_t{s.cy} + 4;
    if (m_nRightMargin < b) m_rcPlot.right = Add(c.right, -b);
}

// The x axis runs through y = 0 if the range spans it. A range from zero upward puts it at the
// bottom, one that ends at or below zero at the top.
int CPlotChartCtrl::XAxisHeight() const {
    if (m_dCurMinY >= 0) return m_rcPlot.bottom;
    if (m_dCurMaxY > 0) return YToPixel(0);
    return m_rcPlot.top;
}

// The same rule sideways: left edge for a range from zero upward, the pixel of x = 0 if the range
// spans it, otherwise the right edge.
int CPlotChartCtrl::YAxisPosition() const {
    if (m_dCurMinX >= 0) return m_rcPlot.left;
    if (m_dCurMaxX > 0) return XToPixel(0);
    return m_rcPlot.right;
}

// A GDI+ Graphics cannot draw while its device context is handed out, hence the release first.
// Callers must not go on using a DeviceContext pointer from before this call.
void CPlotChartCtrl::AxisLine(Point from, Point to) {
    ReleaseTargetDC();
    if (m_pGraphics != nullptr) m_pGraphics->DrawLine(m_penAxis, ToPointF(from), ToPointF(to));
}

void CPlotChartCtrl::PaintAxisLineX(const Rect& p) {
    const int y0 = XAxisHeight();
    AxisLine(Point{p.left, y0}, Point{p.right, y0});
}

void CPlotChartCtrl::PaintAxisLineY(const Rect& p) {
    const int x0 = YAxisPosition();
    AxisLine(Point{x0, p.bottom}, Point{x0, p.top});
}

// ---- Axes --------------------------------------------------------------------------------------

void CPlotChartCtrl::DrawAxes(const Rect& c) {
    // The label texts measured next need the current maxima, and this call also refreshes
    // m_bSecondAxis, which decides about the space on the right.
    UpdateScale();
    const Size sx = GdiTextExtent(FormatTickLabel(AXIS_X, m_dCurMaxX));
    const Size sy = GdiTextExtent(FormatTickLabel(AXIS_Y, m_dCurMaxY));
    // The pixel mappings read m_rcPlot, so the rectangle has to be final, including the space for
    // the second axis, before an axis position or tick is computed.
    CalcPlotRect(c, sx, sy);
    if (m_bSecondAxis) ReserveY2Space(c);

    // x axis.
    const int y0 = XAxisHeight();
    PaintAxisLineX(m_rcPlot);
    // Marks are twice the configured length: a length of 3 draws 6 pixels down from the axis, and
    // the label starts 2 pixels below that.
    const int xTick = ClampToInt(2 * int64_t{m_nXTickLength});
    TickLabelSizes xLabelSize([this](const std::string& t) { return MeasureText(t); });
    auto xLabel = [&](double v, int px) {
        CTickLabel label{{}, FormatTickLabel(AXIS_X, v)};
        const Size s = xLabelSize(label.m_strText);
        // Centres the label on its tick: a text 41 wide at pixel 100 spans 80 to 121.
        label.m_rc.left = Add(px, -(s.cx / 2));
        label.m_rc.right = Add(label.m_rc.left, s.cx);
        label.m_rc.top = Add(y0, int64_t{xTick} + 2);
        label.m_rc.bottom = Add(label.m_rc.top, s.cy);
        return label;
    };
    {
        // The end labels come from the range ends themselves, not from the tick sequence, so they
        // are right even if the last tick falls short of the maximum.
        const CTickLabel first = xLabel(m_dCurMinX, XToPixel(m_dCurMinX));
        const CTickLabel last = xLabel(m_dCurMaxX, XToPixel(m_dCurMaxX));
        const std::vector<CTickLabel> labels = TickMarksAndLabels(
            Ticks(AXIS_X), [this](double v) { return XToPixel(v); },
            [&](int px) { AxisLine(Point{px, y0}, Point{px, Add(y0, xTick)}); }, xLabel, first, last, 5, 0);
        for (const CTickLabel& l : labels)
            DrawTextInRect(l.m_strText, l.m_rc, platform::DT_SINGLELINE | platform::DT_VCENTER);
    }

    // y axis.
    const int x0 = YAxisPosition();
    PaintAxisLineY(m_rcPlot);
    const int yTick = ClampToInt(2 * int64_t{m_nYTickLength});
    TickLabelSizes yLabelSize([this](const std::string& t) { return MeasureText(t); });
    auto yLabel = [&](double v, int py) {
        CTickLabel label{{}, FormatTickLabel(AXIS_Y, v)};
        const Size s = yLabelSize(label.m_strText);
        // Labels end 2 pixels left of the outward tick marks. With the axis at 66 and a tick
        // length of 3 the right edge is 58, and a text 45 wide starts at 13.
        label.m_rc.right = Add(x0, -(int64_t{yTick} + 2));
        // A label that would start left of the picture is clamped to its left edge.
        label.m_rc.left = std::max(Add(label.m_rc.right, -int64_t{s.cx}), 0);
        label.m_rc.top = Add(py, -(s.cy / 2));
        label.m_rc.bottom = Add(label.m_rc.top, s.cy);
        return label;
    };
    {
        const CTickLabel first = yLabel(m_dCurMinY, YToPixel(m_dCurMinY));
        const CTickLabel last = yLabel(m_dCurMaxY, YToPixel(m_dCurMaxY));
        const std::vector<CTickLabel> labels = TickMarksAndLabels(
            Ticks(AXIS_Y), [this](double v) { return YToPixel(v); },
            [&](int py) { AxisLine(Point{x0, py}, Point{Add(x0, -int64_t{yTick}), py}); }, yLabel, first, last, 0, 2);
        for (const CTickLabel& l : labels)
            DrawTextInRect(l.m_strText, l.m_rc, platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_RIGHT);
    }

    if (m_bSecondAxis) DrawY2Axis(c);
}

// Unlike the other two axes this one does not move to a zero crossing; it stays on the right plot
// edge with marks and labels outside it. Tick length and label format are those of the first y
// axis.
void CPlotChartCtrl::DrawY2Axis(const Rect&) {
    const int xr = m_rcPlot.right;
    AxisLine(Point{xr, m_rcPlot.bottom}, Point{xr, m_rcPlot.top});
    const int yTick = ClampToInt(2 * int64_t{m_nYTickLength});
    TickLabelSizes y2LabelSize([this](const std::string& t) { return MeasureText(t); });
    auto label2 = [&](double v, int py) {
        CTickLabel label{{}, FormatTickLabel(AXIS_Y, v)};
        const Size s = y2LabelSize(label.m_strText);
        label.m_rc.left = Add(xr, int64_t{yTick} + 2);
        label.m_rc.right = Add(label.m_rc.left, s.cx);
        label.m_rc.top = Add(py, -(s.cy / 2));
        label.m_rc.bottom = Add(label.m_rc.top, s.cy);
        return label;
    };
    const CTickLabel first = label2(m_dCurMinY2, Y2ToPixel(m_dCurMinY2));
    const CTickLabel last = label2(m_dCurMaxY2, Y2ToPixel(m_dCurMaxY2));
    const std::vector<CTickLabel> labels = TickMarksAndLabels(
        Ticks(AXIS_Y2), [this](double v) { return Y2ToPixel(v); },
        [&](int py) { AxisLine(Point{xr, py}, Point{Add(xr, yTick), py}); }, label2, first, last, 0, 2);
    for (const CTickLabel& l : labels)
        DrawTextInRect(l.m_strText, l.m_rc, platform::DT_SINGLELINE | platform::DT_VCENTER);
}

void CPlotChartCtrl::DrawAxisLabels(const Rect& c) {
    // One title in its own font; the text alignment it sets stays on the device context.
    auto title = [&](const std::string& text, int escapement, uint32_t align, auto place) {
        if (text.empty()) return;
        DeviceContext* dc = GetTargetDC();
        if (dc == nullptr) return;
        platform::LogFont lf;
        lf.lfHeight = platform::SaturateToInt(m_nLabelFontSize * m_dFontSizeFactor);
        lf.lfEscapement = escapement;
        lf.lfWeight = 300;
        lf.lfPitchAndFamily = 0x20;
        lf.SetFaceName(m_strLabelFontName);
        GdiObject font = dc->CreateFontIndirect(lf);
        const ObjectRef oldFont = dc->SelectObject(font);
        // Measured with the title font selected, because `place` may need the size to find the
        // position. MeasureText can release the device context, so it is fetched again before use.
        const Size s = MeasureText(text);
        const Point at = place(s);
        if ((dc = GetTargetDC()) == nullptr) return;
        dc->SetTextAlign(align);
        DrawTextAt(at.x, at.y, text);
        // The title font is destroyed when this lambda returns, so the previous font has to be
        // selected back first.
        if ((dc = GetTargetDC()) != nullptr && oldFont) dc->SelectObject(oldFont);
    };
    const Rect& p = m_rcPlot;
    const int middleY = ClampToInt((int64_t{p.top} + p.bottom) / 2);
    const int yTick = ClampToInt(2 * int64_t{m_nYTickLength});

    title(m_strLabelX, 0, platform::TA_CENTER | platform::TA_TOP, [&](Size s) {
        // The alignment is centred in both cases, so with "RIGHT" the title's middle, not its
        // start, lies 2 pixels past the plot's right edge.
        const int x = AsciiEqualsIgnoringCase(m_strLabelPosX, "RIGHT") ? Add(p.right, 2) : ClampToInt((int64_t{p.left} + p.right) / 2);
        return Point{x, Add(p.bottom, int64_t{s.cy} + 4)};
    });

    if (!AsciiEqualsIgnoringCase(m_strLabelPosY, "TOP")) {
        // Escapement counts tenths of a degree: 900 turns the text a quarter turn so that it reads
        // upward, centred on the plot's height.
        title(m_strLabelY, 900, platform::TA_CENTER | platform::TA_TOP, [&](Size) { return Point{0, middleY}; });
    } else {
        title(m_strLabelY, 0, platform::TA_RIGHT | platform::TA_TOP,
              [&](Size s) { return Point{Add(p.left, -int64_t{yTick}), Add(p.top, -(int64_t{s.cy} + 4))}; });
    }

    if (!AsciiEqualsIgnoringCase(m_strLabelPosY2, "TOP")) {
        // Turned upright, the title takes its text height as width, so that height plus 2 pixels
        // is kept free at the right picture edge.
        title(m_strLabelY2, 900, platform::TA_CENTER | platform::TA_TOP,
              [&](Size s) { return Point{Add(c.right, -(int64_t{s.cy} + 2)), middleY}; });
    } else {
        title(m_strLabelY2, 0, platform::TA_LEFT | platform::TA_TOP, [&](Size s) {
            int x = Add(p.right, yTick);
            // A title that would cross the right picture edge is moved left to end 2 pixels inside
            // it. With x = 356, a width of 60 and an edge at 400, 418 is too far, so x becomes
            // 338.
            if (int64_t{x} + s.cx + 2 > c.right) x = Add(c.right, -(int64_t{s.cx} + 2));
            return Point{x, Add(p.top, -(int64_t{s.cy} + 4))};
        });
    }
}

// The device context fetched here stays valid for the whole method, since the callbacks only map
// values and make GDI calls. A callback that used AxisLine would break this.
void CPlotChartCtrl::DrawGrid(const Rect& p) {
    DeviceContext* dc = GetTargetDC();
    if (dc == nullptr) return;
    GdiObject pen = dc->CreatePen(DrawnPenStyle(m_nGridPenStyle), 1, m_crGrid);
    const ObjectRef oldPen = dc->SelectObject(pen);
    // A step far below a pixel puts thousands of values on one pixel; its line is drawn once.
    ForEachTickPixel(Ticks(AXIS_X), [this](double v) { return XToPixel(v); }, [&](const TickPixel& run) {
        dc->MoveToEx(run.pixel, p.top);
        dc->LineTo(run.pixel, p.bottom);
    });
    ForEachTickPixel(Ticks(AXIS_Y), [this](double v) { return YToPixel(v); }, [&](const TickPixel& run) {
        dc->MoveToEx(p.left, run.pixel);
        dc->LineTo(p.right, run.pixel);
    });
    // The pen must leave the device context before its GdiObject is destroyed at the end of this
    // method.
    if (oldPen) dc->SelectObject(oldPen);
}

// Paints the elements in container order and returns whether it drew the grid on the way. A grid
// that belongs underneath is drawn at most once per call, just before the first element whose key
// qualifies, and so covers those painted earlier.
bool CPlotChartCtrl::DrawElements(const Rect&, bool bTextPass) {
    bool gridDone = false;
    for (const auto& [key, element] : m_elements) {
        if (!bTextPass && m_bGridVisible && !m_bGridOnTop && !gridDone) {
            // Areas and bars lie under the grid, curves above it.
            const bool here = m_strGridPlotId.empty() ? std::string_view(key).starts_with("20")
                                                      : !ElementKeyLess{}(key, m_strGridPlotId);
            // Without m_strGridPlotId the first key starting with "20" qualifies, otherwise the
            // first key not ordered before that id. Hidden elements count too, because they are
            // skipped only afterwards.
            if (here) {
                DrawGrid(m_rcPlot);
                gridDone = true;
            }
        }
        if (!element->m_bHidden) element->Paint(*this, bTextPass);
    }
    return gridDone;
}

void CPlotChartCtrl::DrawAxisLines(const Rect&) {
    PaintAxisLineX(m_rcPlot);
    PaintAxisLineY(m_rcPlot);
}

// ---- Text --------------------------------------------------------------------------------------

Size CPlotChartCtrl::GdiTextExtent(const std::string& text) {
    // The size depends on the font selected at this moment, so callers select theirs first. Empty
    // text or a missing device context measures as zero by zero.
    DeviceContext* dc = GetTargetDC();
    Size size;
    if (dc == nullptr || text.empty()) return size;
    dc->GetTextExtentPoint32W(WidenText(text), size);
    return size;
}

// Uses the same text engine as the drawing methods: GDI+ while recording, GDI otherwise. Mixing
// them would give label boxes that do not match the drawn text.
Size CPlotChartCtrl::MeasureText(const std::string& text) {
    if (m_pGraphics == nullptr || text.empty()) return Size{};
    if (!m_bRecording) return GdiTextExtent(text);
    DeviceContext* dc = GetTargetDC();
    if (dc == nullptr) return Size{};
    // The font has to be read before the device context is released, and the release has to come
    // before the GDI+ call.
    const platform::LogFont font = GraphicsFontFrom(*dc);
    ReleaseTargetDC();
    platform::RectF box;
    if (m_pGraphics->MeasureString(WidenText(text), font, platform::RectF{}, nullptr, &box) != platform::Status::Ok)
        return Size{};
    // Rounding up keeps the text inside its box: a width of 40.2 becomes 41.
    return Size{platform::SaturateToInt(std::ceil(box.Width)), platform::SaturateToInt(std::ceil(box.Height))};
}

void CPlotChartCtrl::DrawTextInRect(const std::string& text, const Rect& rc, uint32_t format) {
    if (m_pGraphics == nullptr || text.empty()) return;
    DeviceContext* dc = GetTargetDC();
    if (dc == nullptr) return;
    const std::u16string wide = WidenText(text);
    if (!m_bRecording) {
        Rect r = rc;
        dc->DrawTextW(wide, r, format);
        return;
    }
    // Font, background mode and colours live in the device context, so they are all copied out
    // before it is released for GDI+.
    const platform::LogFont font = GraphicsFontFrom(*dc);
    const bool opaque = dc->GetBkMode() == platform::OPAQUE;
    const platform::ARGB background = Opaque(dc->GetBkColor());
    const platform::ARGB color = Opaque(dc->GetTextColor());
    ReleaseTargetDC();
    platform::StringFormat sf;
    // The GDI flags become their GDI+ counterparts. Without a horizontal flag the text starts at
    // the left edge, as the x axis labels do.
    if (format & platform::DT_CENTER) sf.alignment = platform::StringAlignment::Center;
    else if (format & platform::DT_RIGHT) sf.alignment = platform::StringAlignment::Far;
    if (format & platform::DT_VCENTER) sf.lineAlignment = platform::StringAlignment::Center;
    if (format & platform::DT_SINGLELINE) sf.formatFlags |= platform::StringFormatFlagsLineLimit;
    const platform::RectF layout = ToRectF(rc);
    // GDI+ text has no background of its own, so the opaque mode of the device context is imitated
    // by filling the rectangle first.
    if (opaque) m_pGraphics->FillRectangle(background, layout);
    m_pGraphics->DrawString(wide, font, layout, &sf, color);
}

void CPlotChartCtrl::DrawTextAt(int x, int y, const std::string& text) {
    if (m_pGraphics == nullptr || text.empty()) return;
    DeviceContext* dc = GetTargetDC();
    if (dc == nullptr) return;
    const std::u16string wide = WidenText(text);
    if (!m_bRecording) {
        dc->TextOutW(x, y, wide);
        return;
    }
    // Read separately because GraphicsFontFrom clears the angle in the font it returns.
    const int escapement = dc->GetCurrentFont().lfEscapement;
    const platform::LogFont font = GraphicsFontFrom(*dc);
    const uint32_t align = dc->GetTextAlign();
    const bool opaque = dc->GetBkMode() == platform::OPAQUE;
    const platform::ARGB background = Opaque(dc->GetBkColor());
    const platform::ARGB color = Opaque(dc->GetTextColor());
    ReleaseTargetDC();
    platform::RectF box;
    const platform::RectF at{static_cast<float>(x), static_cast<float>(y), 0, 0};
    if (m_pGraphics->MeasureString(wide, font, at, nullptr, &box) != platform::Status::Ok) return;
    // Only an escapement of exactly 900 is turned; with other angles the recorded text stays
    // horizontal. For the point (10, 200) the box starts at world (-200, 10), which the rotation
    // by 270 degrees maps back to (10, 200).
    if (escapement == 900) {
        // Rotated a quarter turn back, world (-y, x) lands on the device point (x, y).
        box.X = -static_cast<float>(y);
        box.Y = static_cast<float>(x);
        m_pGraphics->RotateTransform(270, platform::MatrixOrder::Prepend);
    }
    // In GDI the bits of TA_CENTER include that of TA_RIGHT, so the centre test compares the full
    // mask and comes first. The shift runs along the text even when turned: 80 wide at world x
    // -200 starts at -240, so on the device it spans 240 up to 160, centred on 200.
    if ((align & platform::TA_CENTER) == platform::TA_CENTER) box.X -= std::ceil(box.Width / 2);
    else if (align & platform::TA_RIGHT) box.X -= std::ceil(box.Width);
    if (opaque) m_pGraphics->FillRectangle(background, box);
    m_pGraphics->DrawString(wide, font, box, nullptr, color);
    // Takes the rotation back so that later drawing is upright; another world transform set on the
    // target would be dropped as well. The early returns above lie before the rotation, so they
    // leave nothing to undo.
    m_pGraphics->ResetTransform();
}
