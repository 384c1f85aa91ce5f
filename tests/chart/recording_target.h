// A drawing target for tests: it draws nothing and keeps, in order, every primitive it is asked
// for with the state it was drawn with, and which objects are alive and selected.
//
// Text extents are fixed (6 pixels a UTF-16 unit, a 10-pixel cell) so that layouts are easy to
// compute by hand.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/draw_target.h"

namespace tulvar_test {

// The first seven values come from device-context calls, which record through Add or, for
// FillRect, directly; the last four come from the Graphics calls, which record through AddF. The
// value therefore tells which group of DrawEvent fields was filled.
enum class Op { LineTo, Polyline, Polygon, Ellipse, Rectangle, FillRect, TextOut, DrawLines, DrawCurve, FillRectangle, DrawString };

// One flat record serves every kind of primitive. Fields that the recording method does not set
// keep their defaults, so a default in a field says something about the drawing only when op is a
// kind that fills that field.
struct DrawEvent {
    explicit DrawEvent(Op kind) : op(kind) {}
    Op op;
    // Polyline and Polygon keep their whole vertex list here; TextOut keeps one point, its origin.
    std::vector<platform::Point> points;  // LineTo: from, to
    platform::Rect box;                   // Ellipse, Rectangle, FillRect
    platform::COLORREF color = 0;         // FillRect colour
    std::u16string text;
    // Device-context side.
    platform::PenDesc pen;
    platform::BrushDesc brush;
    // DrawString fills this too, from its own font argument, although its other state is on the
    // Graphics side.
    platform::LogFont font;
    uint32_t textAlign = 0;
    int bkMode = 0;
    platform::COLORREF bkColor = 0;
    platform::COLORREF textColor = 0;
    int polyFillMode = 0;
    // Graphics side.
    std::vector<platform::PointF> pointsF;
    // Left default for FillRectangle and DrawString, which are given no pen.
    platform::PenF penF;
    platform::GraphicsState graphics;
    // The filled area of FillRectangle, or the layout box of DrawString.
    platform::RectF rectF;
    platform::StringFormat format;
    platform::ARGB argb = 0;
};

class RecordingTarget final : public platform::DrawTarget {
public:
    enum class Kind { Pen, Brush, Font };

    explicit RecordingTarget(int width = 400, int height = 300) : m_width(width), m_height(height) {}

    std::vector<DrawEvent> events;
    std::set<uint32_t> live;  // object indices created and not yet deleted
    // The index last selected for each kind. A kind has no entry before its first selection, and
    // deleting an object leaves its entry as it was.
    std::map<Kind, uint32_t> selected;

    platform::Rect Bounds() const override { return platform::Rect{0, 0, m_width, m_height}; }
    // The size counts UTF-16 units, not characters: "Pa" measures 12 by 10, and so does one
    // character written as a surrogate pair. The font has no influence.
    platform::Size TextExtent(std::u16string_view text, const platform::LogFont&) override {
        return platform::Size{static_cast<int>(text.size()) * 6, 10};
    }
    int FontAscent(const platform::LogFont&) override { return 8; }

    // The three Create methods keep only the index and its kind. The descriptions can be dropped
    // because each device-context event copies the pen, brush and font from the state it is drawn
    // with.
    void CreatePen(uint32_t index, const platform::PenDesc&) override { Created(index, Kind::Pen); }
    void CreateBrush(uint32_t index, const platform::BrushDesc&) override { Created(index, Kind::Brush); }
    void CreateFont(uint32_t index, const platform::LogFont&) override { Created(index, Kind::Font); }
    void SelectObject(uint32_t index) override {
        // An index that is neither a stock object nor a created one has no kind, so selecting it
        // changes nothing.
        if (auto kind = KindOf(index)) selected[*kind] = index;
    }
    void DeleteObject(uint32_t index) override {
        live.erase(index);
        // The kind goes together with the live entry, so a later selection of this index is
        // ignored until something is created under it again.
        m_kinds.erase(index);
    }

    void LineTo(platform::Point from, platform::Point to, const platform::DcState& s) override {
        Add(Op::LineTo, s).points = {from, to};
    }
    void Polyline(std::span<const platform::Point> p, const platform::DcState& s) override {
        Add(Op::Polyline, s).points.assign(p.begin(), p.end());
    }
    void Polygon(std::span<const platform::Point> p, const platform::DcState& s) override {
        Add(Op::Polygon, s).points.assign(p.begin(), p.end());
    }
    void Ellipse(const platform::Rect& box, const platform::DcState& s) override { Add(Op::Ellipse, s).box = box; }
    void Rectangle(const platform::Rect& box, const platform::DcState& s) override { Add(Op::Rectangle, s).box = box; }
    // This call brings no DcState, so it bypasses Add and the event's pen, brush, font and text
    // settings stay default.
    void FillRect(const platform::Rect& box, platform::COLORREF color) override {
        DrawEvent e(Op::FillRect);
        e.box = box;
        e.color = color;
        events.push_back(e);
    }
    void TextOut(platform::Point origin, std::u16string_view text, const platform::DcState& s) override {
        // The reference points into events and holds only until the next event is appended, so it
        // is filled at once and not kept.
        DrawEvent& e = Add(Op::TextOut, s);
        e.points = {origin};
        e.text = text;
    }

    void DrawLines(std::span<const platform::PointF> p, const platform::PenF& pen, const platform::GraphicsState& g) override {
        AddF(Op::DrawLines, pen, g).pointsF.assign(p.begin(), p.end());
    }
    // The float argument is not recorded, so a test cannot tell two curves apart by it.
    void DrawCurve(std::span<const platform::PointF> p, float, const platform::PenF& pen, const platform::GraphicsState& g) override {
        AddF(Op::DrawCurve, pen, g).pointsF.assign(p.begin(), p.end());
    }
    void FillRectangle(const platform::RectF& r, platform::ARGB color, const platform::GraphicsState& g) override {
        DrawEvent& e = AddF(Op::FillRectangle, platform::PenF{}, g);
        e.rectF = r;
        e.argb = color;
    }
    void DrawString(std::u16string_view text, const platform::LogFont& font, const platform::RectF& layout,
                    const platform::StringFormat& format, platform::ARGB color, const platform::GraphicsState& g) override {
        DrawEvent& e = AddF(Op::DrawString, platform::PenF{}, g);
        e.text = text;
        e.font = font;
        e.rectF = layout;
        e.format = format;
        e.argb = color;
    }

    // Returns copies in drawing order, so the result stays valid when more is drawn or events is
    // cleared.
    std::vector<DrawEvent> Of(Op op) const {
        std::vector<DrawEvent> found;
        for (const DrawEvent& e : events)
            if (e.op == op) found.push_back(e);
        return found;
    }

private:
    void Created(uint32_t index, Kind kind) {
        live.insert(index);
        // Assigning instead of inserting lets an index that is created again take the new kind.
        m_kinds[index] = kind;
    }
    std::optional<Kind> KindOf(uint32_t index) const {
        // Stock objects are recognised by the flag in their index, without ever having been
        // created here. The number under the flag gives the kind: three pens and two fonts are
        // named, and any other number counts as a brush.
        if (index & platform::kStockObjectFlag) {
            switch (index & ~platform::kStockObjectFlag) {
                case platform::WHITE_PEN: case platform::BLACK_PEN: case platform::NULL_PEN: return Kind::Pen;
                case platform::SYSTEM_FONT: case platform::DEFAULT_GUI_FONT: return Kind::Font;
                default: return Kind::Brush;
            }
        }
        auto found = m_kinds.find(index);
        if (found == m_kinds.end()) return std::nullopt;
        return found->second;
    }
    DrawEvent& Add(Op op, const platform::DcState& s) {
        DrawEvent e(op);
        // The state holds pointers to its pen, brush and font, which must not be null here.
        // Copying what they point to keeps the event as it was drawn, even when the caller changes
        // the state afterwards.
        e.pen = *s.pen;
        e.brush = *s.brush;
        e.font = *s.font;
        e.textAlign = s.textAlign;
        e.bkMode = s.bkMode;
        e.bkColor = s.bkColor;
        e.textColor = s.textColor;
        e.polyFillMode = s.polyFillMode;
        events.push_back(e);
        return events.back();
    }
    DrawEvent& AddF(Op op, const platform::PenF& pen, const platform::GraphicsState& g) {
        DrawEvent e(op);
        e.penF = pen;
        e.graphics = g;
        events.push_back(e);
        return events.back();
    }

    int m_width;
    int m_height;
    std::map<uint32_t, Kind> m_kinds;
};

}  // namespace tulvar_test
