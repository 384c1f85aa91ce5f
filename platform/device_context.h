// The GDI side of the drawing layer: a device context over a drawing target.
//
// A `Graphics` owns one device context for its target and hands it out with `GetDC`; the same
// object comes back on every hand-out, so objects created on it and selections made on it survive
// a `ReleaseDC`/`GetDC` round. Drawing primitives draw only while the context is handed out;
// object management and state changes always take effect.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/draw_target.h"
#include "platform/draw_types.h"
#include "platform/gdi_font.h"

namespace platform {

class DeviceContext;

// A non-owning reference to a GDI object: a handle index and the serial of the object that had it
// when the reference was made, so that a reference to a deleted object never reaches its successor.
struct ObjectRef {
    uint32_t index = 0;  // 0: no object
    uint32_t serial = 0;
    explicit operator bool() const { return index != 0; }
    bool operator==(const ObjectRef&) const = default;
};

// An owned GDI object; deleting it deselects it first (the stock default takes its place).
// It may outlive its device context, and then does nothing.
class GdiObject {
public:
    GdiObject() = default;
    GdiObject(GdiObject&& other) noexcept;
    GdiObject& operator=(GdiObject&& other) noexcept;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() { Reset(); }

    ObjectRef Ref() const { return m_ref; }
    explicit operator bool() const { return static_cast<bool>(m_ref); }
    operator ObjectRef() const { return m_ref; }
    void Reset();

private:
    friend class DeviceContext;
    GdiObject(std::weak_ptr<DeviceContext*> owner, ObjectRef ref) : m_owner(std::move(owner)), m_ref(ref) {}
    std::weak_ptr<DeviceContext*> m_owner;
    ObjectRef m_ref;
};

// Selects an object for a scope and puts the previous one of its kind back.
class SelectGuard {
public:
    SelectGuard(DeviceContext& dc, ObjectRef object);
    ~SelectGuard();
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    // False when the object could not be selected (then nothing is put back either).
    bool Selected() const { return static_cast<bool>(m_previous); }

private:
    DeviceContext& m_dc;
    ObjectRef m_previous;
};

// The logical brush of ExtCreatePen.
struct LogBrush {
    uint32_t lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
};

class DeviceContext {
public:
    explicit DeviceContext(DrawTarget& target);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // ---- Objects -------------------------------------------------------------------------------
    // Style numbers 0 to 6; any other style fails (an empty object). A dash style with a width
    // above 1 draws solid, as on the platform.
    [[nodiscard]] GdiObject CreatePen(int style, int width, COLORREF color);
    // Cosmetic or geometric, with PS_USERSTYLE entries (1 to 16, all positive) or a style number.
    [[nodiscard]] GdiObject ExtCreatePen(uint32_t style, uint32_t width, const LogBrush& brush,
                                         std::span<const uint32_t> dashes = {});
    [[nodiscard]] GdiObject CreateSolidBrush(COLORREF color);
    [[nodiscard]] GdiObject CreateFontIndirect(const LogFont& font);
    static ObjectRef GetStockObject(StockObject which);

    // Returns the previous object of the same kind, or an empty reference when `object` is not a
    // live object of this context (then nothing changes).
    ObjectRef SelectObject(ObjectRef object);
    const LogFont& GetCurrentFont() const;

    // ---- State ---------------------------------------------------------------------------------
    uint32_t SetTextAlign(uint32_t align);
    uint32_t GetTextAlign() const { return m_state.textAlign; }
    int SetBkMode(int mode);  // 0 (and the mode unchanged) for a mode other than 1 and 2
    int GetBkMode() const { return m_state.bkMode; }
    COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const { return m_state.bkColor; }
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return m_state.textColor; }
    int SetPolyFillMode(int mode);  // 0 (and the mode unchanged) for a mode other than 1 and 2
    int GetPolyFillMode() const { return m_state.polyFillMode; }

    // The new save level (1, 2, ...).
    int SaveDC();
    // `level` < 0: that many levels back; > 0: the state saved at that level. False when no such
    // state was saved.
    bool RestoreDC(int level);

    // ---- Primitives (false when rejected or the context is not handed out) -----------------------
    bool MoveToEx(int x, int y, Point* previous = nullptr);
    bool LineTo(int x, int y);
    bool Polyline(std::span<const Point> points);
    bool Polygon(std::span<const Point> points);
    bool Ellipse(int left, int top, int right, int bottom);
    bool Rectangle(int left, int top, int right, int bottom);
    bool FillRect(const Rect& rect, ObjectRef brush);
    bool TextOutW(int x, int y, std::u16string_view text);
    bool GetTextExtentPoint32W(std::u16string_view text, Size& size);
    // The height of the text drawn, 0 on failure. DT_CALCRECT only measures, into `rect`.
    int DrawTextW(std::u16string_view text, Rect& rect, uint32_t format);
    bool DrawEdge(const Rect& rect, uint32_t edge, uint32_t flags);
    // The region kind that remains (NULLREGION or SIMPLEREGION); right and bottom exclusive. The
    // clip is part of the state that SaveDC keeps.
    int IntersectClipRect(int left, int top, int right, int bottom);
    int GetClipBox(Rect& box) const;

    bool IsHandedOut() const { return m_handedOut; }

private:
    friend class Graphics;
    friend class GdiObject;

    enum class Kind { Pen, Brush, Font };
    struct Entry {
        uint32_t serial = 0;  // 0: free slot
        std::variant<PenDesc, BrushDesc, LogFont> object;
        Kind kind() const { return static_cast<Kind>(object.index()); }
    };
    struct Selection {
        ObjectRef pen, brush, font;
    };
    struct Saved {
        Selection selection;
        DcState state;
        Point position;
    };

    // `outerClip`: the graphics object's clip, which also limits the device context while it is out.
    void SetHandedOut(bool out, const Rect& outerClip);
    Rect EffectiveClip() const { return Intersection(m_state.clip, m_outerClip); }
    GdiObject AddObject(std::variant<PenDesc, BrushDesc, LogFont> object);
    void DeleteObject(ObjectRef ref);
    const Entry* Find(ObjectRef ref, const std::variant<PenDesc, BrushDesc, LogFont>** stock) const;
    DcState CurrentState() const;
    void DrawTextLine(std::u16string_view line, int x, int y);

    DrawTarget& m_target;
    std::shared_ptr<DeviceContext*> m_lifeline;
    std::vector<Entry> m_objects;  // index i + 1
    uint32_t m_nextSerial = 1;
    Selection m_selection;
    DcState m_state;
    Point m_position;
    std::vector<Saved> m_saved;
    bool m_handedOut = false;
    Rect m_outerClip;
};

}  // namespace platform
