// The marker routines, one per shape code, drawn with the device context's current pen and
// brush (the default circle with a brush of its own).
#pragma once

#include "elements/curve_style.h"
#include "platform/geometry.h"

namespace platform {
class DeviceContext;
}

// Shape codes of a marker style.
enum : int {
    MARKER_CIRCLE = 16,
    MARKER_FULLCIRCLE = 17,
    MARKER_RECTANGLE = 18,
    MARKER_NORMALCROSS = 19,
    MARKER_DIAGCROSS = 20,
    MARKER_STAR = 21,
};

// The box a marker of size `size` covers around (x, y): x - size/2 .. x + size/2 for sizes above
// 1, the point itself otherwise.
platform::Rect MarkerBox(int x, int y, int size);

void DrawCircleMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker);
void DrawFullCircleMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker);
void DrawRectangleMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker);
void DrawNormalCrossMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker);
void DrawDiagCrossMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker);
void DrawStarMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker);

// The routine of `marker.m_nStyle`; every code not listed draws the default circle.
void DrawMarker(platform::DeviceContext& dc, int x, int y, const CCurveStyle& marker);
