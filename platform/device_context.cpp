/*
 * Turns GDI-style calls into calls on a DrawTarget, keeping the object table, selection, modes,
 * clip and current position on this side. Created objects sit in reusable slots and are reached by
 * index and serial, so a stale reference resolves to nothing. To draw with the selection,
 * CurrentState turns the selected references into descriptor pointers that travel to the target
 * with the state. Owning handles reach back through a weak pointer to m_lifeline, which the
 * context drops first when it dies. SetHandedOut must switch the context on before a primitive
 * draws; creating, selecting, saving and clipping work at any time.
 */
#include "platform/device_context.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

using ObjectDesc = std::variant<PenDesc, BrushDesc, LogFont>;

LogFont MakeSystemFont() {
    LogFont font;
    font.lfHeight = 16;
    font.lfWeight = 700;
    font.SetFaceName("Arial");
    return font;
}

LogFont MakeDefaultGuiFont() {
    LogFont font;
    // A failed lookup may have filled the font in part, so the whole value is replaced, not
    // patched.
    if (!GetDefaultGuiFont(font)) font = MakeSystemFont();
    return font;
}

// The stock objects, by stock number; null where the platform has none.
const ObjectDesc* StockDesc(uint32_t number) {
    // Function-local statics are built once, on the first call for whatever number, and keep their
    // addresses until the program ends. CurrentState relies on that when it hands out pointers to
    // them.
    static const ObjectDesc whiteBrush = BrushDesc{BS_SOLID, 0xFFFFFF};
    static const ObjectDesc blackBrush = BrushDesc{BS_SOLID, 0x000000};
    static const ObjectDesc nullBrush = BrushDesc{BS_NULL, 0};
    static const ObjectDesc whitePen = PenDesc{PS_SOLID, 1, 0xFFFFFF, false, {}};
    static const ObjectDesc blackPen = PenDesc{PS_SOLID, 1, 0x000000, false, {}};
    static const ObjectDesc nullPen = PenDesc{PS_NULL, 1, 0, false, {}};
    static const ObjectDesc systemFont = MakeSystemFont();
    static const ObjectDesc guiFont = MakeDefaultGuiFont();
    switch (number) {
        case WHITE_BRUSH: return &whiteBrush;
        case BLACK_BRUSH: return &blackBrush;
        case NULL_BRUSH: return &nullBrush;
        case WHITE_PEN: return &whitePen;
        case BLACK_PEN: return &blackPen;
        case NULL_PEN: return &nullPen;
        case SYSTEM_FONT: return &systemFont;
        case DEFAULT_GUI_FONT: return &guiFont;
        // An unknown number gives null, which GetStockObject turns into an empty reference.
        default: return nullptr;
    }
}

// Accepts the corners in either order: (10, 8, 2, 3) becomes {2, 3, 10, 8}.
Rect Normalized(int left, int top, int right, int bottom) {
    return Rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// A reversed rectangle counts as empty too, so callers that allow swapped corners run Normalized
// first.
bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Splits DrawText input into lines at CR LF, LF or CR.
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
    // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a", "b" and an empty
    // last line.
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            lines.push_back(text.substr(start, i - start));
            // Skips the LF of a CR LF pair, which would otherwise count as a second break and add
            // an empty line.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    // Pushed even when nothing is left, so the result holds at least one line, also for empty
    // input.
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

// ---- GdiObject ---------------------------------------------------------------------------------

GdiObject::GdiObject(GdiObject&& other) noexcept
    : m_owner(std::move(other.m_owner)), m_ref(std::exchange(other.m_ref, ObjectRef{})) {}

// Deletes the object held so far before taking over the other one. Without the self check, Reset
// would delete the very object being kept; the exchange empties the source, so its destructor
// deletes nothing.
GdiObject& GdiObject::operator=(GdiObject&& other) noexcept {
    if (this != &other) {
        Reset();
        m_owner = std::move(other.m_owner);
        m_ref = std::exchange(other.m_ref, ObjectRef{});
    }
    return *this;
}

void GdiObject::Reset() {
    if (m_ref) {
        // The lock fails once the context has dropped its lifeline; then only this handle is
        // cleared. A second Reset finds an empty reference and does nothing.
        if (auto owner = m_owner.lock()) (*owner)->DeleteObject(m_ref);
    }
    m_owner.reset();
    m_ref = ObjectRef{};
}

// ---- SelectGuard -------------------------------------------------------------------------------

SelectGuard::SelectGuard(DeviceContext& dc, ObjectRef object) : m_dc(dc), m_previous(dc.SelectObject(object)) {}

// An empty m_previous means the constructor's selection failed and there is nothing to undo. If
// the previous object was deleted meanwhile, SelectObject refuses it and the present selection
// stays.
SelectGuard::~SelectGuard() {
    if (m_previous) m_dc.SelectObject(m_previous);
}

// ---- DeviceContext: objects --------------------------------------------------------------------

DeviceContext::DeviceContext(DrawTarget& target)
    : m_target(target), m_lifeline(std::make_shared<DeviceContext*>(this)) {
    // The defaults are stored directly, without a SelectObject call on the target.
    m_selection.pen = GetStockObject(BLACK_PEN);
    m_selection.brush = GetStockObject(WHITE_BRUSH);
    m_selection.font = GetStockObject(SYSTEM_FONT);
    m_state.clip = m_outerClip = target.Bounds();
}

void DeviceContext::SetHandedOut(bool out, const Rect& outerClip) {
    m_handedOut = out;
    m_outerClip = outerClip;
    // Runs after m_outerClip is stored, because EffectiveClip reads it. This also delivers clip
    // changes made while the context was not handed out, which are not sent at the time.
    if (out) m_target.SetClipBox(EffectiveClip());
}

DeviceContext::~DeviceContext() {
    // Objects still owned elsewhere become inert; the target still hears of their end.
    m_lifeline.reset();
    for (size_t i = 0; i < m_objects.size(); ++i) {
        // Handles are one above the slot position, since index 0 means no object; serial 0 marks a
        // free slot.
        if (m_objects[i].serial != 0) m_target.DeleteObject(static_cast<uint32_t>(i + 1));
    }
}

ObjectRef DeviceContext::GetStockObject(StockObject which) {
    if (StockDesc(which) == nullptr) return ObjectRef{};
    // The flag bit keeps stock numbers apart from table indices. Stock references carry serial 0,
    // so two references to the same stock object compare equal.
    return ObjectRef{kStockObjectFlag | which, 0};
}

// Takes the first free slot or appends one, then announces the object to the target under its
// index. If slot 2 of 3 was freed, the new object gets index 2 with a fresh serial, and old
// references to index 2 no longer match.
GdiObject DeviceContext::AddObject(ObjectDesc object) {
    auto slot = std::find_if(m_objects.begin(), m_objects.end(), [](const Entry& e) { return e.serial == 0; });
    // Growing the table may move its entries, so descriptor pointers from Find or CurrentState
    // must not be kept across a creation.
    if (slot == m_objects.end()) slot = m_objects.insert(m_objects.end(), Entry{});
    slot->serial = m_nextSerial++;
    // When the counter wraps round, 0 is skipped because it marks a free slot.
    if (m_nextSerial == 0) m_nextSerial = 1;
    slot->object = std::move(object);
    const auto index = static_cast<uint32_t>(slot - m_objects.begin() + 1);
    std::visit(
        [&](const auto& desc) {
            using T = std::decay_t<decltype(desc)>;
            if constexpr (std::is_same_v<T, PenDesc>) m_target.CreatePen(index, desc);
            else if constexpr (std::is_same_v<T, BrushDesc>) m_target.CreateBrush(index, desc);
            else m_target.CreateFont(index, desc);
        },
        slot->object);
    // The result owns the object: letting it go out of scope deletes the object again.
    return GdiObject(m_lifeline, ObjectRef{index, slot->serial});
}

GdiObject DeviceContext::CreatePen(int style, int width, COLORREF color) {
    if (style < 0 || style > static_cast<int>(PS_INSIDEFRAME)) return GdiObject{};
    PenDesc pen;
    pen.style = static_cast<uint32_t>(style);
    // A negative width becomes 0 before the conversion, which would otherwise turn it into a huge
    // unsigned number.
    pen.width = static_cast<uint32_t>(std::max(width, 0));
    pen.color = color & 0xFFFFFF;
    // A wide pen of a dash style draws solid on the platform.
    if (pen.width > 1 && pen.style >= PS_DASH && pen.style <= PS_DASHDOTDOT) pen.style = PS_SOLID;
    return AddObject(std::move(pen));
}

GdiObject DeviceContext::ExtCreatePen(uint32_t style, uint32_t width, const LogBrush& brush,
                                      std::span<const uint32_t> dashes) {
    // The style word packs line style, end cap, join and pen type; each part is checked under its
    // own mask before anything is created.
    const uint32_t kind = style & PS_STYLE_MASK;
    const uint32_t type = style & PS_TYPE_MASK;
    const bool geometric = type == PS_GEOMETRIC;
    if (type != PS_COSMETIC && type != PS_GEOMETRIC) return GdiObject{};
    if (kind > PS_ALTERNATE || (kind == PS_ALTERNATE && geometric)) return GdiObject{};
    if ((style & PS_ENDCAP_MASK) > PS_ENDCAP_FLAT || (style & PS_JOIN_MASK) > PS_JOIN_MITER) return GdiObject{};
    // Bits outside the four masks are refused, not ignored.
    if (style & ~(PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK | PS_TYPE_MASK)) return GdiObject{};
    if (!geometric && width != 1) return GdiObject{};
    if (brush.lbStyle != BS_SOLID && brush.lbStyle != BS_NULL) return GdiObject{};
    if (kind == PS_USERSTYLE) {
        if (dashes.empty() || dashes.size() > 16) return GdiObject{};
        // A zero entry would make an endless pattern: the platform refuses it, and so do we.
        if (std::any_of(dashes.begin(), dashes.end(), [](uint32_t d) { return d == 0 || d > 0x7FFFFFFF; }))
            return GdiObject{};
    } else if (!dashes.empty()) {
        // Dash lengths given with any style other than PS_USERSTYLE make the call fail.
        return GdiObject{};
    }
    PenDesc pen;
    pen.style = style;
    pen.width = width;
    pen.color = brush.lbColor & 0xFFFFFF;
    pen.extended = true;
    // A null brush makes an invisible pen: only the line style is replaced, while the cap, join
    // and type bits stay.
    if (brush.lbStyle == BS_NULL) pen.style = (style & ~PS_STYLE_MASK) | PS_NULL;
    if (kind == PS_USERSTYLE) pen.dashes.assign(dashes.begin(), dashes.end());
    return AddObject(std::move(pen));
}

GdiObject DeviceContext::CreateSolidBrush(COLORREF color) {
    return AddObject(BrushDesc{BS_SOLID, color & 0xFFFFFF});
}

GdiObject DeviceContext::CreateFontIndirect(const LogFont& font) {
    // The descriptor is copied into the table, so the caller's font need not stay alive.
    return AddObject(font);
}

// Resolves a reference to a table entry (returned) or a stock descriptor (through `stock`). At
// most one of the two is non-null; both are null for an empty, deleted or unknown reference.
const DeviceContext::Entry* DeviceContext::Find(ObjectRef ref, const ObjectDesc** stock) const {
    *stock = nullptr;
    if (ref.index & kStockObjectFlag) {
        *stock = StockDesc(ref.index & ~kStockObjectFlag);
        return nullptr;
    }
    if (ref.index == 0 || ref.index > m_objects.size()) return nullptr;
    const Entry& entry = m_objects[ref.index - 1];
    // The zero test comes first so that a reference with serial 0 cannot match a free slot.
    if (entry.serial == 0 || entry.serial != ref.serial) return nullptr;
    return &entry;
}

ObjectRef DeviceContext::SelectObject(ObjectRef object) {
    const ObjectDesc* stock = nullptr;
    const Entry* entry = Find(object, &stock);
    const ObjectDesc* desc = entry ? &entry->object : stock;
    // A dead reference leaves both the selection and the target untouched.
    if (desc == nullptr) return ObjectRef{};
    ObjectRef* slot = nullptr;
    // The cases follow the order of the variant's alternatives: pen, brush, font. Filing by type
    // is what lets CurrentState call std::get on each slot without a mismatch.
    switch (desc->index()) {
        case 0: slot = &m_selection.pen; break;
        case 1: slot = &m_selection.brush; break;
        default: slot = &m_selection.font; break;
    }
    ObjectRef previous = std::exchange(*slot, object);
    m_target.SelectObject(object.index);
    return previous;
}

void DeviceContext::DeleteObject(ObjectRef ref) {
    const ObjectDesc* stock = nullptr;
    const Entry* entry = Find(ref, &stock);
    if (entry == nullptr) return;  // stock objects are never deleted
    // Deselecting comes before the slot is cleared, so the selection never names a dead object and
    // the target switches to the stock default before it hears of the deletion.
    if (m_selection.pen == ref) SelectObject(GetStockObject(BLACK_PEN));
    if (m_selection.brush == ref) SelectObject(GetStockObject(WHITE_BRUSH));
    if (m_selection.font == ref) SelectObject(GetStockObject(SYSTEM_FONT));
    // Resets the serial to 0, which frees the slot. Saved states may still hold the reference;
    // RestoreDC replaces it then.
    m_objects[ref.index - 1] = Entry{};
    m_target.DeleteObject(ref.index);
}

// Copies the state and adds pointers to the selected descriptors. They point into the object table
// or the stock objects, so use the result before creating or deleting objects.
DcState DeviceContext::CurrentState() const {
    DcState state = m_state;
    auto resolve = [&](ObjectRef ref, StockObject fallback) -> const ObjectDesc* {
        const ObjectDesc* stock = nullptr;
        const Entry* entry = Find(ref, &stock);
        if (entry) return &entry->object;
        if (stock) return stock;
        return StockDesc(fallback);
    };
    state.pen = &std::get<PenDesc>(*resolve(m_selection.pen, BLACK_PEN));
    state.brush = &std::get<BrushDesc>(*resolve(m_selection.brush, WHITE_BRUSH));
    state.font = &std::get<LogFont>(*resolve(m_selection.font, SYSTEM_FONT));
    return state;
}

const LogFont& DeviceContext::GetCurrentFont() const {
    // The DcState is a temporary, but its font pointer leads to the table or a stock object, so
    // the reference outlives it. It ends when the font is deleted or the table grows.
    return *CurrentState().font;
}

// ---- DeviceContext: state ----------------------------------------------------------------------

uint32_t DeviceContext::SetTextAlign(uint32_t align) {
    // TA_CENTER and TA_BASELINE serve as masks here: their bits cover the horizontal and the
    // vertical choices. Other bits are dropped.
    align &= TA_UPDATECP | TA_CENTER | TA_BASELINE;
    const uint32_t previous = std::exchange(m_state.textAlign, align);
    m_target.SetTextAlign(align);
    return previous;
}

int DeviceContext::SetBkMode(int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    const int previous = std::exchange(m_state.bkMode, mode);
    m_target.SetBkMode(mode);
    return previous;
}

COLORREF DeviceContext::SetBkColor(COLORREF color) {
    // The top byte is cut off in the stored value and in the one reported, so both sides hold the
    // same colour.
    const COLORREF previous = std::exchange(m_state.bkColor, color & 0xFFFFFF);
    m_target.SetBkColor(color & 0xFFFFFF);
    return previous;
}

COLORREF DeviceContext::SetTextColor(COLORREF color) {
    const COLORREF previous = std::exchange(m_state.textColor, color & 0xFFFFFF);
    m_target.SetTextColor(color & 0xFFFFFF);
    return previous;
}

int DeviceContext::SetPolyFillMode(int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    const int previous = std::exchange(m_state.polyFillMode, mode);
    m_target.SetPolyFillMode(mode);
    return previous;
}

int DeviceContext::SaveDC() {
    // The context's own clip is saved as part of m_state; the outer clip is not saved.
    m_saved.push_back(Saved{m_selection, m_state, m_position});
    m_target.SaveDC();
    return static_cast<int>(m_saved.size());
}

bool DeviceContext::RestoreDC(int level) {
    const auto depth = static_cast<int>(m_saved.size());
    int keep = 0;  // states left on the stack afterwards
    if (level < 0) {
        if (level < -depth) return false;
        // With three states saved, level -1 keeps 2 and restores the newest; level -3 keeps 0 and
        // restores the oldest.
        keep = depth + level;
    } else if (level > 0) {
        if (level > depth) return false;
        // Level 2 keeps one state and restores the second, dropping it and those above it.
        keep = level - 1;
    } else {
        return false;
    }
    // A copy, because the resize below destroys the stored state.
    const Saved saved = m_saved[static_cast<size_t>(keep)];
    m_saved.resize(static_cast<size_t>(keep));
    // The target gets a relative, negative count: going to level 2 from depth 3 passes 1 - 3 = -2.
    m_target.RestoreDC(keep - depth);
    // Taken before m_state is replaced, so that the test below can tell whether the effective clip
    // changed.
    const Rect clip = EffectiveClip();
    m_state = saved.state;
    m_position = saved.position;
    if (m_handedOut && !(EffectiveClip() == clip)) m_target.SetClipBox(EffectiveClip());
    // An object deleted since the save is replaced by the stock default of its kind.
    const ObjectDesc* stock = nullptr;
    // Find sets `stock` anew on each call, and || runs it before `stock` is read, so one variable
    // serves all three lines.
    m_selection.pen = (Find(saved.selection.pen, &stock) || stock) ? saved.selection.pen : GetStockObject(BLACK_PEN);
    m_selection.brush = (Find(saved.selection.brush, &stock) || stock) ? saved.selection.brush : GetStockObject(WHITE_BRUSH);
    m_selection.font = (Find(saved.selection.font, &stock) || stock) ? saved.selection.font : GetStockObject(SYSTEM_FONT);
    return true;
}

// ---- DeviceContext: primitives -----------------------------------------------------------------

bool DeviceContext::MoveToEx(int x, int y, Point* previous) {
    if (previous) *previous = m_position;
    m_position = Point{x, y};
    m_target.MoveTo(m_position);
    return true;
}

bool DeviceContext::LineTo(int x, int y) {
    if (!m_handedOut) return false;
    const Point from = m_position;
    // The end becomes the start of the next line: after MoveToEx(0, 0), LineTo(10, 0) and
    // LineTo(10, 5) draw two joined segments. A rejected call leaves the position alone.
    m_position = Point{x, y};
    m_target.LineTo(from, m_position, CurrentState());
    return true;
}

bool DeviceContext::Polyline(std::span<const Point> points) {
    // Fewer than two points make no segment and fail. The current position is neither used nor
    // moved.
    if (!m_handedOut || points.size() < 2) return false;
    m_target.Polyline(points, CurrentState());
    return true;
}

bool DeviceContext::Polygon(std::span<const Point> points) {
    if (!m_handedOut || points.size() < 2) return false;
    m_target.Polygon(points, CurrentState());
    return true;
}

bool DeviceContext::Ellipse(int left, int top, int right, int bottom) {
    if (!m_handedOut) return false;
    const Rect box = Normalized(left, top, right, bottom);
    // An empty box draws nothing, yet the call succeeds: Ellipse(5, 5, 5, 9) returns true.
    if (!IsEmpty(box)) m_target.Ellipse(box, CurrentState());
    return true;
}

bool DeviceContext::Rectangle(int left, int top, int right, int bottom) {
    if (!m_handedOut) return false;
    const Rect box = Normalized(left, top, right, bottom);
    if (!IsEmpty(box)) m_target.Rectangle(box, CurrentState());
    return true;
}

bool DeviceContext::FillRect(const Rect& rect, ObjectRef brush) {
    if (!m_handedOut) return false;
    const ObjectDesc* stock = nullptr;
    const Entry* entry = Find(brush, &stock);
    const ObjectDesc* desc = entry ? &entry->object : stock;
    // Alternative 1 is the brush, so a pen, font or dead reference fails here.
    if (desc == nullptr || desc->index() != 1) return false;
    const auto& b = std::get<BrushDesc>(*desc);
    // A null brush succeeds without painting. The rectangle is not normalized, so unlike in
    // Rectangle swapped corners paint nothing.
    if (b.style == BS_SOLID && !IsEmpty(rect)) m_target.FillRect(rect, b.color);
    return true;
}

bool DeviceContext::TextOutW(int x, int y, std::u16string_view text) {
    if (!m_handedOut) return false;
    if (text.empty()) return true;
    const DcState state = CurrentState();
    // In this mode x and y are ignored: the text starts at the current position, which then moves
    // along by its width.
    if (state.textAlign & TA_UPDATECP) {
        const Point origin = m_position;
        m_target.TextOut(origin, text, state);
        const int width = m_target.TextExtent(text, *state.font).cx;
        const uint32_t horizontal = state.textAlign & TA_CENTER;
        // From x = 100 with a text 30 wide, left alignment moves on to 130 and right alignment
        // back to 70; centred text leaves the position at 100.
        if (horizontal == TA_LEFT) m_position.x = origin.x + width;
        else if (horizontal == TA_RIGHT) m_position.x = origin.x - width;
        return true;
    }
    m_target.TextOut(Point{x, y}, text, state);
    return true;
}

bool DeviceContext::GetTextExtentPoint32W(std::u16string_view text, Size& size) {
    size = m_target.TextExtent(text, GetCurrentFont());
    return true;
}

void DeviceContext::DrawTextLine(std::u16string_view line, int x, int y) {
    if (line.empty()) return;
    DcState state = CurrentState();
    // Changes only the local copy. It also drops TA_UPDATECP, so the text goes to the given point.
    state.textAlign = TA_LEFT | TA_TOP;
    m_target.TextOut(Point{x, y}, line, state);
}

int DeviceContext::DrawTextW(std::u16string_view text, Rect& rect, uint32_t format) {
    // Measuring with DT_CALCRECT draws nothing and so works while the context is not handed out.
    if (!m_handedOut && !(format & DT_CALCRECT)) return 0;
    const LogFont& font = GetCurrentFont();
    std::vector<std::u16string_view> lines;
    if (format & DT_SINGLELINE) lines.push_back(text);
    else lines = SplitLines(text);

    // One height serves for all lines, so a line without text still takes up its full share.
    const int lineHeight = m_target.TextExtent(u"", font).cy;
    std::vector<int> widths;
    int widest = 0;
    for (auto line : lines) {
        widths.push_back(m_target.TextExtent(line, font).cx);
        widest = std::max(widest, widths.back());
    }
    // Multiplied in 64 bits and then capped, so a very long text cannot overflow the int result.
    const int64_t total64 = static_cast<int64_t>(lineHeight) * static_cast<int64_t>(lines.size());
    const int total = static_cast<int>(std::min<int64_t>(total64, INT32_MAX));
    if (format & DT_CALCRECT) {
        // Only right and bottom change. At top 10, three lines of height 16 give a total of 48 and
        // a bottom of 58.
        rect.right = static_cast<int>(std::min<int64_t>(int64_t{rect.left} + widest, INT32_MAX));
        rect.bottom = static_cast<int>(std::min<int64_t>(int64_t{rect.top} + total, INT32_MAX));
        return total;
    }
    // Vertical placement applies to a single line only, as on the platform.
    int64_t y = rect.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = rect.top + (int64_t{rect.bottom} - rect.top - lineHeight) / 2;
        else if (format & DT_BOTTOM) y = int64_t{rect.bottom} - lineHeight;
    }
    // The loop moves y on, but the return value needs the first line's top.
    const int64_t firstTop = y;
    // The device context's own text alignment does not move DrawText's lines.
    const uint32_t savedAlign = m_state.textAlign;
    // Tells only the target; m_state keeps the caller's alignment, which is sent again after the
    // loop.
    if (savedAlign != (TA_LEFT | TA_TOP)) m_target.SetTextAlign(TA_LEFT | TA_TOP);
    for (size_t i = 0; i < lines.size(); ++i) {
        int64_t x = rect.left;
        if (format & DT_CENTER) x = rect.left + (int64_t{rect.right} - rect.left - widths[i]) / 2;
        else if (format & DT_RIGHT) x = int64_t{rect.right} - widths[i];
        // Skips just the lines whose position does not fit an int; the casts below depend on this
        // test.
        if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
            DrawTextLine(lines[i], static_cast<int>(x), static_cast<int>(y));
        y += lineHeight;
    }
    if (savedAlign != (TA_LEFT | TA_TOP)) m_target.SetTextAlign(savedAlign);
    // For a placed single line, the result reaches from rect.top to the bottom of the text: in the
    // 0 to 50 box with height 16, 17 + 16 = 33 when centred and 34 + 16 = 50 at the bottom.
    if (format & (DT_VCENTER | DT_BOTTOM) && format & DT_SINGLELINE)
        return static_cast<int>(std::clamp<int64_t>(firstTop - rect.top + total, INT32_MIN, INT32_MAX));
    return total;
}

bool DeviceContext::DrawEdge(const Rect& rect, uint32_t edge, uint32_t flags) {
    if (!m_handedOut) return false;
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    // One ring: the top-left colour on top and left, then the bottom-right colour on bottom and
    // right, which therefore owns the top-right and bottom-left corners.
    auto ring = [&](const Rect& r, COLORREF topLeft, COLORREF bottomRight) {
        if (IsEmpty(r)) return;
        // Stops one pixel short of the right side: in a box from 0 to 10 the top row covers x 0 to
        // 8, and column 9 is left to the bottom-right colour.
        if (flags & BF_TOP) m_target.FillRect(Rect{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
        if (flags & BF_LEFT) m_target.FillRect(Rect{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
        if (flags & BF_BOTTOM) m_target.FillRect(Rect{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
        if (flags & BF_RIGHT) m_target.FillRect(Rect{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    };
    const Rect outer = rect;
    // The sunken flag wins when both outer flags are set.
    if (edge & BDR_SUNKENOUTER) ring(outer, shadow, light);
    else if (edge & BDR_RAISEDOUTER) ring(outer, light, shadow);
    // Lies one pixel further in whether or not an outer ring was drawn. For a 2 by 2 box it is
    // empty, and `ring` skips it.
    const Rect inner{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    if (edge & BDR_SUNKENINNER) ring(inner, shadow, light);
    else if (edge & BDR_RAISEDINNER) ring(inner, light, shadow);
    return true;
}

int DeviceContext::IntersectClipRect(int left, int top, int right, int bottom) {
    const Rect box{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    // Intersecting can only shrink the clip; RestoreDC brings back a wider one that was saved.
    const Rect clip = Intersection(m_state.clip, box);
    if (!(clip == m_state.clip)) {
        m_state.clip = clip;
        // When the context is not handed out the target hears nothing yet; SetHandedOut sends the
        // clip later.
        if (m_handedOut) m_target.SetClipBox(EffectiveClip());
    }
    return IsEmpty(m_state.clip) ? NULLREGION : SIMPLEREGION;
}

int DeviceContext::GetClipBox(Rect& box) const {
    if (!m_handedOut) return ERROR_REGION;
    // Reports the context's own clip cut by the outer one. On ERROR_REGION, `box` is left as it
    // was.
    box = EffectiveClip();
    return IsEmpty(box) ? NULLREGION : SIMPLEREGION;
}

}  // namespace platform
