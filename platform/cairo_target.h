// The Cairo drawing target: both sides of the drawing layer painted with Cairo and Pango, onto a
// raster image (see RasterTarget) or onto a vector surface such as a PDF page.
//
// Both modes share the geometry rules: integer device coordinates are pixel centres, the
// device-context side keeps the platform's figure and dash rules, and geometry is clipped in
// doubles to a box around the picture before Cairo sees it, so far-away coordinates neither wrap
// nor cost time. They differ in how width-1 device-context lines are made: the raster mode sets
// the platform's exact pixels, the vector mode strokes them as one-pixel paths, since pixel runs
// would turn a vector page into thousands of tiny rectangles. On a vector surface, ellipses and
// cardinal curves are also true curves where the raster mode flattens them to its pixel rules, and
// dashes are the surface's own stroke pattern, carried on along the line as the raster mode
// carries it. Text is drawn through Pango in both, so a vector surface embeds the fonts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/draw_target.h"
#include "platform/font_engine.h"
#include "platform/glyph_batch.h"
#include "platform/line_geometry.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace platform {

class PagePainter;

// A run of text as a vector target would draw it: the context's user-space origin is the left end
// of its baseline; its box is `width` wide and spans the font's cell.
struct TextRun {
    std::u16string_view text;
    const RealizedFont& font;
    const ShapedText& shaped;
    uint32_t rgb;  // 0x00BBGGRR
    double alpha;
    double width;
};

// Takes the text runs of a vector target in place of their glyphs, for a page that keeps texts as
// text; it draws whatever stands for them onto the context.
class TextRunSink {
public:
    virtual ~TextRunSink() = default;
    virtual void AddTextRun(cairo_t* cr, const TextRun& run) = 0;
};

class CairoTarget : public DrawTarget {
public:
    // A vector target of width × height device pixels drawing onto `surface` (which it references
    // for its lifetime); `toSurface` maps device pixels to the surface's user space. Null when a
    // side is below 1, the surface is in error or the mapping is not finite and invertible.
    [[nodiscard]] static std::unique_ptr<CairoTarget> CreateVector(cairo_surface_t* surface, int width, int height,
                                                                   const Matrix& toSurface);

    ~CairoTarget() override;
    CairoTarget(const CairoTarget&) = delete;
    CairoTarget& operator=(const CairoTarget&) = delete;

    Rect Bounds() const override { return Rect{0, 0, m_width, m_height}; }
    void SetClipBox(const Rect& box) override;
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

    // From now on a vector target hands its text runs to `sink` (which outlives the drawing)
    // instead of drawing their glyphs; backgrounds and lines of the text are still drawn.
    void KeepTextsAsText(TextRunSink* sink) { m_texts = m_mode == Mode::Vector ? sink : nullptr; }
    // From now on a vector target hands all its painting to `painter` (which outlives the
    // drawing) instead of its surface; call it before drawing anything.
    void PaintThrough(PagePainter* painter);

protected:
    enum class Mode { Raster, Vector };
    // Takes over the caller's reference to `surface`, which may be null (a target that measures only).
    CairoTarget(int width, int height, cairo_surface_t* surface, Mode mode, const Matrix& toSurface);
    cairo_surface_t* Surface() const { return m_surface; }
    // Ends all drawing and lets go of the surface, before whatever backs it goes away.
    void ReleaseSurface();
    // Puts the texts still collected into the pixels; before anyone reads them.
    void FlushText();

private:
    cairo_t* Cr();
    void ApplyClip(cairo_t* cr) const;
    void Done();
    void ResetMatrix(cairo_t* cr) const;
    struct Pixels;
    // The raster picture's pixels for setting opaque, non-antialiased boxes directly, as Cairo
    // would: false on a vector target, without a surface, or while a clip narrower than the
    // picture is set.
    bool DirectPixels(Pixels& pixels);
    void DrawPenPath(std::span<const Point> points, bool closed, const DcState& state);
    void PaintCosmetic(std::span<const Point> points, bool closed, const DcState& state);
    void StrokeCosmetic(std::span<const Point> points, bool closed, const DcState& state);
    void StrokeWideRaster(std::span<const Point> points, bool closed, const PenDesc& pen);
    void FillDevicePolygon(std::span<const Vec2> points, COLORREF color, bool winding);
    void DrawFigure(std::span<const Point> outline, const DcState& state);
    bool PageEllipse(const Rect& box, const DcState& state);
    void DrawGraphicsPath(std::vector<Vec2> device, const PenF& pen, const GraphicsState& state);
    void StrokeGraphicsOnPage(const ClippedPolyline& line, bool curved, const Vec2 (&ends)[4], const PenF& pen,
                              const GraphicsState& state);
    // `ownClip`: the caller has narrowed Cairo's clip for this text alone.
    void DrawTextRun(double x, double y, std::u16string_view text, const RealizedFont& font, uint32_t align,
                     double angleDegrees, const DcState* background, uint32_t colorRgb, double alpha,
                     bool ownClip = false);
    bool CollectText(const ShapedText& shaped, double originX, double baselineY, uint32_t colorRgb);

    int m_width;
    int m_height;
    Mode m_mode;
    Matrix m_toSurface;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    std::optional<Rect> m_clip;  // none: the whole picture
    FontEngine m_fonts;
    GlyphBatch m_glyphBatch;  // raster texts not yet composited
    std::vector<GlyphBatch::Glyph> m_glyphScratch;
    TextRunSink* m_texts = nullptr;
    PagePainter* m_painter = nullptr;
};

}  // namespace platform
