/*
 * Draws the symbol for one data point, centred on a pixel position. DrawMarker picks the routine
 * by style code; each shape then takes its extent from MarkerBox, so all shapes of one size fill
 * the same box. Sums are made in 64 bits and clamped back to int, which keeps positions near the
 * int limits from overflowing.
 */
#include "elements/markers.h"

#include <cstdint>

#include "platform/checked_int.h"
#include "platform/device_context.h"

using platform::ClampToInt;

// Halving drops the remainder, so sizes 6 and 7 both give half = 3 and, at x = 10, a box from 7 to
// 13.
platform::Rect MarkerBox(int x, int y, int size) {
    platform::Rect box{x, y, x, y};
    if (size > 1) {
        const int half = size / 2;
        box = platform::Rect{ClampToInt(int64_t{x} - half), ClampToInt(int64_t{y} - half),
                             ClampToInt(int64_t{x} + half), ClampToInt(int64_t{y} + half)};
    }
    return box;
}

namespace {

// Line ends are left out, as every device-context line does.
void Line(platform::DeviceContext& dc, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    dc.MoveToEx(ClampToInt(x1), ClampToInt(y1));
    dc.LineTo(ClampToInt(x2), ClampToInt(y2));
}

}  // namespace

void DrawCircleMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker) {
    const platform::Rect b = MarkerBox(x, y, marker.m_nWidth);
    platform::GdiObject brush = dc.CreateSolidBrush(marker.m_crFill);
    // Declared after the brush, so the guard is destroyed first and the brush outlives its
    // selection.
    platform::SelectGuard select(dc, brush);
    dc.Ellipse(b.left, b.top, b.right, b.bottom);
}

void DrawFullCircleMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker) {
    const platform::Rect b = MarkerBox(x, y, marker.m_nWidth);
    dc.Ellipse(b.left, b.top, b.right, b.bottom);
}

void DrawRectangleMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker) {
    const platform::Rect b = MarkerBox(x, y, marker.m_nWidth);
    dc.Rectangle(b.left, b.top, b.right, b.bottom);
}

void DrawNormalCrossMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker) {
    const platform::Rect b = MarkerBox(x, y, marker.m_nWidth);
    // Equals y unless clamping cut the box; then the cross is centred on what is left of it.
    const int64_t cy = b.top + (int64_t{b.bottom} - b.top) / 2;
    const int64_t cx = b.left + (int64_t{b.right} - b.left) / 2;
    // Starting one pixel in balances the end that is left out: a box from 7 to 13 gives pixels 8
    // to 12, even around 10.
    Line(dc, int64_t{b.left} + 1, cy, b.right, cy);
    Line(dc, cx, int64_t{b.top} + 1, cx, b.bottom);
}

void DrawDiagCrossMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker) {
    const platform::Rect b = MarkerBox(x, y, marker.m_nWidth);
    Line(dc, int64_t{b.left} + 1, int64_t{b.top} + 1, b.right, b.bottom);
    // Runs from (12, 8) towards (7, 13) in a 7 to 13 box, ending on pixel (8, 12) and so mirroring
    // the first diagonal.
    Line(dc, int64_t{b.right} - 1, int64_t{b.top} + 1, b.left, b.bottom);
}

void DrawStarMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker) {
    DrawDiagCrossMarker(dc, x, y, marker);
    DrawNormalCrossMarker(dc, x, y, marker);
}

void DrawMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker) {
    switch (marker.m_nStyle) {
        case MARKER_FULLCIRCLE: DrawFullCircleMarker(dc, x, y, marker); break;
        case MARKER_RECTANGLE: DrawRectangleMarker(dc, x, y, marker); break;
        case MARKER_NORMALCROSS: DrawNormalCrossMarker(dc, x, y, marker); break;
        case MARKER_DIAGCROSS: DrawDiagCrossMarker(dc, x, y, marker); break;
        case MARKER_STAR: DrawStarMarker(dc, x, y, marker); break;
        // MARKER_CIRCLE has no case of its own and arrives here too.
        default: DrawCircleMarker(dc, x, y, marker); break;
    }
}
