// Chart coordinates to device pixels.
#include <cmath>
#include <cstdint>

#include "chart/plot_chart_ctrl.h"
#include "platform/checked_int.h"

namespace {

// Pixels from the axis start, or nothing where the value lands before it; a value that is not
// a number or does not fit into an int counts as before the start.
std::optional<int> AxisOffset(const CPlotChartCtrl& chart, double v, double min, double max,
                              bool logarithmic, int length) {
    double f;
    if (!logarithmic) {
        // With a range of 0 to 100 and a length of 400, the value 25 gives 100. A range whose ends
        // are equal divides by zero, and the infinity or NaN that follows is sorted out by the
        // check at the end.
        f = (v - min) / (max - min) * length;
    } else {
        double a = chart.LogValue(min);
        double b = chart.LogValue(max);
        // A range that reaches down to 1 or below is shifted up by one, ends and value alike, so
        // that zero can be shown. With base 10, 0 to 99 becomes 1 to 100, whose logarithms run
        // from 0 to 2, and the value 9 becomes 10 and lands halfway.
        if (min <= 1.0 || max <= 1.0) {
            a = chart.LogValue(min + 1.0);
            b = chart.LogValue(max + 1.0);
            v += 1.0;
        }
        if (v <= 0.0) return std::nullopt;
        const double s = (b - a) / length;
        if (s == 0.0) return std::nullopt;
        f = (chart.LogValue(v) - a) / s;
    }
    // Rounding down first turns -0.3 into -1, which is then rejected; plain truncation would make
    // it 0 and pass it off as a value on the axis start.
    const std::optional<int> d = platform::TruncToInt(std::floor(f));
    if (!d || *d < 0) return std::nullopt;
    return d;
}

int Forward(int start, std::optional<int> offset) {
    return offset ? platform::ClampToInt(int64_t{start} + *offset) : start;
}

// Device y grows downward, so the offset is subtracted. Without an offset the value sits on the
// bottom edge.
int Upward(int bottom, std::optional<int> offset) {
    return offset ? platform::ClampToInt(int64_t{bottom} - *offset) : bottom;
}

int Span(int from, int to) { return platform::ClampToInt(int64_t{to} - from); }

}  // namespace

int CPlotChartCtrl::XToPixel(double x) const {
    return Forward(m_rcPlot.left, AxisOffset(*this, x, m_dCurMinX, m_dCurMaxX, m_bLogX,
                                             Span(m_rcPlot.left, m_rcPlot.right)));
}

int CPlotChartCtrl::YToPixel(double y) const {
    return Upward(m_rcPlot.bottom, AxisOffset(*this, y, m_dCurMinY, m_dCurMaxY, m_bLogY,
                                              Span(m_rcPlot.top, m_rcPlot.bottom)));
}

// The second axis has its own range but shares the logarithmic setting of the first y axis.
int CPlotChartCtrl::Y2ToPixel(double y) const {
    return Upward(m_rcPlot.bottom, AxisOffset(*this, y, m_dCurMinY2, m_dCurMaxY2, m_bLogY,
                                              Span(m_rcPlot.top, m_rcPlot.bottom)));
}

double CPlotChartCtrl::LogValue(double v) const {
    if (m_dLogBase <= 0.0) return 0.0;
    if (v > 0.0) return std::log(v) / std::log(m_dLogBase);
    return 2.220446049250313e-16;  // 2^-52: a zero or negative value stays finite
}

namespace {

using Wide = __int128;  // holds any product of two int differences exactly

int ClampWide(Wide v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

}  // namespace

// Scales the plot's margins rather than its corners, and the result is relative to the picture's
// own corner. For a client 400 wide, a plot from 40 to 380 and a picture 800 wide, the left is 80
// and the right is 800 - 20 * 2 = 760.
platform::Rect CPlotChartCtrl::MapPlotRect(const platform::Rect& picture) const {
    const Wide cw = Wide{m_rcClient.right} - m_rcClient.left;
    const Wide ch = Wide{m_rcClient.bottom} - m_rcClient.top;
    if (cw <= 0 || ch <= 0) return platform::Rect{};
    const Wide w = Wide{picture.right} - picture.left;
    const Wide h = Wide{picture.bottom} - picture.top;
    return platform::Rect{
        ClampWide((Wide{m_rcPlot.left} - m_rcClient.left) * w / cw),
        ClampWide((Wide{m_rcPlot.top} - m_rcClient.top) * h / ch),
        ClampWide(w - (Wide{m_rcClient.right} - m_rcPlot.right) * w / cw),
        ClampWide(h - (Wide{m_rcClient.bottom} - m_rcPlot.bottom) * h / ch)};
}
