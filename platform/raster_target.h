// The raster drawing target: both sides of the drawing layer painted onto one opaque 32-bit image
// with Cairo and Pango.
//
// Pixels start at zero (black) and only what is painted changes them. The device-context side is
// not antialiased and keeps the platform's pixel rules; the graphics side antialiases as its
// smoothing mode says. Geometry is clipped in doubles to a box around the picture before Cairo
// sees it, so far-away coordinates neither wrap nor cost time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/draw_target.h"
#include "platform/font_engine.h"
#include "platform/image_view.h"
#include "platform/line_geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

constexpr int kMaxRasterSide = 32767;

class RasterTarget final : public DrawTarget {
public:
    // Null when a side is not in 1 .. kMaxRasterSide or the pixel memory cannot be had.
    [[nodiscard]] static std::unique_ptr<RasterTarget> Create(int width, int height);
    // A target of that size for measuring text and layout only: it has no pixels and draws nothing.
    [[nodiscard]] static std::unique_ptr<RasterTarget> CreateScratch(int width, int height);

    ~RasterTarget() override;
    RasterTarget(const RasterTarget&) = delete;
    RasterTarget& operator=(const RasterTarget&) = delete;

    // The finished picture; empty (null pixels) for a scratch target.
    ImageView Image();

    Rect Bounds() const override { return Rect{0, 0, m_width, m_height}; }
    Size TextExtent(std::u16string_view text, const LogFont& font) override;
    int FontAscent(const LogFont& font) override;

    void LineTo(Point from, Point to, const DcState&) override;
    void Polyline(std::span<const Point> points, const DcState&) override;
    void Polygon(std::span<const Point> points, const DcState&) override;
    void Ellipse(const Rect& box, const DcState&) override;
    void Rectangle(const Rect& box, const DcState&) override;
    void FillRect(const Rect& box, COLORREF color) override;
    void TextOut(Point origin, std::u16string_view text, const DcState&) override;

    void DrawLines(std::span<const PointF> points, const PenF& pen, const GraphicsState&) override;
    void DrawCurve(std::span<const PointF> points, float tension, const PenF& pen, const GraphicsState&) override;
    void FillRectangle(const RectF& rect, ARGB color, const GraphicsState&) override;
    void DrawString(std::u16string_view text, const LogFont& font, const RectF& layout,
                    const StringFormat& format, ARGB color, const GraphicsState&) override;

private:
    struct PixelBuffer;
    RasterTarget(int width, int height, std::unique_ptr<PixelBuffer> pixels, cairo_surface_t* surface);

    cairo_t* Cr();
    void Done();
    void DrawPenPath(std::span<const Point> points, bool closed, const DcState& state);
    void FillDevicePolygon(std::span<const Vec2> points, COLORREF color, bool winding);
    void DrawFigure(std::span<const Point> outline, const DcState& state);
    void DrawGraphicsPath(std::vector<Vec2> device, const PenF& pen, const GraphicsState& state);
    void DrawTextRun(double x, double y, std::u16string_view text, const RealizedFont& font, uint32_t align,
                     double angleDegrees, const DcState* background, uint32_t colorRgb, double alpha);

    int m_width;
    int m_height;
    std::unique_ptr<PixelBuffer> m_pixels;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    FontEngine m_fonts;
};

}  // namespace platform
