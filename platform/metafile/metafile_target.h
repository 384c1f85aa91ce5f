// The metafile drawing target: both sides of the drawing layer recorded as an enhanced metafile in
// memory, then written as a file.
//
// Type 3 holds GDI records only: graphics calls become GDI records. Type 5 (dual) holds every
// graphics call as EMF+ records in a comment record followed by its GDI rendering, which EMF+
// players skip; device-context drawing is preceded by an EmfPlusGetDC record, so EMF+ players
// draw it once. The header's bounds and frame are the picture's box at 96 pixels per inch, and the
// first records (EMF+ and GDI) clip the drawing to that box.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw_target.h"
#include "platform/font_engine.h"
#include "platform/line_geometry.h"
#include "platform/metafile/emf_plus_records.h"
#include "platform/metafile/emf_records.h"

namespace platform {

class MetafileTarget final : public DrawTarget {
public:
    // Null when a side is below 1 or the type is neither 3 (EMF only) nor 5 (EMF+ dual).
    [[nodiscard]] static std::unique_ptr<MetafileTarget> Create(int width, int height, int emfType);

    // The finished file as recorded so far (empty when it would pass 4 GiB); recording may go on.
    [[nodiscard]] std::vector<uint8_t> Bytes() const;
    // False when the file cannot be written; then what was at the path is left as it was.
    [[nodiscard]] bool WriteToFile(const std::string& path) const;
    int EmfType() const { return m_dual ? 5 : 3; }

    Rect Bounds() const override { return Rect{0, 0, m_width, m_height}; }
    Size TextExtent(std::u16string_view text, const LogFont& font) override;
    int FontAscent(const LogFont& font) override;

    void OnGetDC() override;

    void CreatePen(uint32_t index, const PenDesc&) override;
    void CreateBrush(uint32_t index, const BrushDesc&) override;
    void CreateFont(uint32_t index, const LogFont&) override;
    void SelectObject(uint32_t index) override;
    void DeleteObject(uint32_t index) override;

    void SetTextAlign(uint32_t) override;
    void SetBkMode(int) override;
    void SetBkColor(COLORREF) override;
    void SetTextColor(COLORREF) override;
    void SetPolyFillMode(int) override;
    void SaveDC() override;
    void RestoreDC(int relative) override;
    void MoveTo(Point) override;

    void LineTo(Point from, Point to, const DcState&) override;
    void Polyline(std::span<const Point> points, const DcState&) override;
    void Polygon(std::span<const Point> points, const DcState&) override;
    void Ellipse(const Rect& box, const DcState&) override;
    void Rectangle(const Rect& box, const DcState&) override;
    void FillRect(const Rect& box, COLORREF color) override;
    void TextOut(Point origin, std::u16string_view text, const DcState&) override;

    void SetWorldTransform(const Matrix&) override;
    void SetSmoothingMode(int) override;
    void SetCompositingQuality(int) override;

    void DrawLines(std::span<const PointF> points, const PenF& pen, const GraphicsState&) override;
    void DrawCurve(std::span<const PointF> points, float tension, const PenF& pen, const GraphicsState&) override;
    void FillRectangle(const RectF& rect, ARGB color, const GraphicsState&) override;
    void DrawString(std::u16string_view text, const LogFont& font, const RectF& layout, const StringFormat& format,
                    ARGB color, const GraphicsState&) override;

private:
    MetafileTarget(int width, int height, bool dual);

    // Dual files: device-context records must follow an EmfPlusGetDC to reach EMF+ players.
    void BeforeDeviceRecord();
    void WriteEmfPlus(const metafile::EmfPlusWriter& records);
    // Writes the object unless the table already holds the same one at that id.
    void EmfPlusObject(metafile::EmfPlusWriter& records, uint16_t type, uint8_t id, std::vector<uint8_t> object);
    // A handle index the device context does not use, for an object of one GDI rendering.
    uint32_t ScratchHandle() const;

    void GdiStroke(std::span<const Vec2> device, const PenF& pen, const GraphicsState& state);
    void GdiFill(std::span<const Point> corners, COLORREF color);
    std::vector<int32_t> Advances(std::u16string_view text, const LogFont& font);
    Rect TextBounds(Point origin, int width, int height, uint32_t align, int ascent, double angleDegrees) const;

    int m_width;
    int m_height;
    bool m_dual;
    metafile::EmfRecorder m_emf;
    FontEngine m_fonts;
    std::vector<bool> m_liveHandles;  // index i: handle i of the device context
    bool m_deviceRecordsReachEmfPlus = false;
    Point m_position;
    std::array<std::vector<uint8_t>, 3> m_emfPlusTable;  // pen, font, string format
};

}  // namespace platform
