// Value types and constants shared by the drawing front ends and every drawing target.
//
// Numbers are those of the original platform, so that a metafile target can write them as they
// stand and callers can pass the style numbers of a plot description unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi_font.h"
#include "platform/geometry.h"
#include "platform/sys_colors.h"

namespace platform {

// Device coordinates (Point, Size, Rect) are integers at pixel centres.

// World coordinates of the GDI+ side.
struct PointF {
    float X = 0;
    float Y = 0;
};

struct RectF {
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;
};

// ---- GDI side ---------------------------------------------------------------------------------

// Pen styles of CreatePen and ExtCreatePen (the low four bits), pen type and end caps.
enum : uint32_t {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6,
    PS_USERSTYLE = 7,
    PS_ALTERNATE = 8,
    PS_STYLE_MASK = 0x0000000F,
    PS_ENDCAP_ROUND = 0x00000000,
    PS_ENDCAP_SQUARE = 0x00000100,
    PS_ENDCAP_FLAT = 0x00000200,
    PS_ENDCAP_MASK = 0x00000F00,
    PS_JOIN_ROUND = 0x00000000,
    PS_JOIN_BEVEL = 0x00001000,
    PS_JOIN_MITER = 0x00002000,
    PS_JOIN_MASK = 0x0000F000,
    PS_COSMETIC = 0x00000000,
    PS_GEOMETRIC = 0x00010000,
    PS_TYPE_MASK = 0x000F0000,
};

// Brush styles of a logical brush.
enum : uint32_t { BS_SOLID = 0, BS_NULL = 1 };

// Stock objects; a target sees them as handle index 0x80000000 | number.
enum StockObject : uint32_t {
    WHITE_BRUSH = 0,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    SYSTEM_FONT = 13,
    DEFAULT_GUI_FONT = 17,
};
constexpr uint32_t kStockObjectFlag = 0x80000000u;

// Text alignment.
enum : uint32_t {
    TA_NOUPDATECP = 0,
    TA_UPDATECP = 1,
    TA_LEFT = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_TOP = 0,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
};

// Background modes and polygon fill modes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };

// DrawText flags.
enum : uint32_t {
    DT_LEFT = 0x00,
    DT_CENTER = 0x01,
    DT_RIGHT = 0x02,
    DT_VCENTER = 0x04,
    DT_BOTTOM = 0x08,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
};

// DrawEdge edges and sides.
enum : uint32_t {
    BDR_RAISEDOUTER = 0x1,
    BDR_SUNKENOUTER = 0x2,
    BDR_RAISEDINNER = 0x4,
    BDR_SUNKENINNER = 0x8,
    EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER,
    BF_LEFT = 0x1,
    BF_TOP = 0x2,
    BF_RIGHT = 0x4,
    BF_BOTTOM = 0x8,
    BF_RECT = 0xF,
};

// GetClipBox results.
enum : int { ERROR_REGION = 0, NULLREGION = 1, SIMPLEREGION = 2 };

// A pen as created, validated: what a target needs to draw it or to record it.
struct PenDesc {
    uint32_t style = PS_SOLID;   // full ExtCreatePen style word (CreatePen: the style number)
    uint32_t width = 1;          // device pixels; 0 and 1 both mean one pixel for a cosmetic pen
    COLORREF color = 0;
    bool extended = false;       // made by ExtCreatePen (a metafile writes EMR_EXTCREATEPEN)
    std::vector<uint32_t> dashes;  // PS_USERSTYLE entries, all positive

    uint32_t Kind() const { return style & PS_STYLE_MASK; }
    bool IsGeometric() const { return extended ? (style & PS_TYPE_MASK) == PS_GEOMETRIC : width > 1; }
};

struct BrushDesc {
    uint32_t style = BS_SOLID;
    COLORREF color = 0;
};

// The drawing state of a device context as a target sees it with every primitive.
struct DcState {
    const PenDesc* pen = nullptr;
    const BrushDesc* brush = nullptr;
    const LogFont* font = nullptr;
    uint32_t textAlign = TA_LEFT | TA_TOP;
    int bkMode = OPAQUE;
    COLORREF bkColor = 0xFFFFFF;
    COLORREF textColor = 0x000000;
    int polyFillMode = ALTERNATE;
    Rect clip;  // the context's own clip, which SaveDC keeps; targets hear what limits drawing from SetClipBox
};

// ---- GDI+ side ---------------------------------------------------------------------------------

using ARGB = uint32_t;

// Status values of the GDI+ side.
enum class Status : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    WrongState = 8,
};

enum class DashStyle : int { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Custom = 5 };
enum class LineCap : int { Flat = 0, Square = 1, Round = 2, Triangle = 3 };
enum class StringAlignment : int { Near = 0, Center = 1, Far = 2 };
enum class MatrixOrder : int { Prepend = 0, Append = 1 };
enum class CombineMode : int { Replace = 0, Intersect = 1, Union = 2, Xor = 3, Exclude = 4, Complement = 5 };

constexpr int StringFormatFlagsLineLimit = 0x2000;

// Smoothing modes 0..4 and compositing qualities 0..4 as GDI+ numbers them.
constexpr int kSmoothingModeAntiAlias = 4;
constexpr int kSmoothingModeHighQuality = 2;

struct StringFormat {
    StringAlignment alignment = StringAlignment::Near;
    StringAlignment lineAlignment = StringAlignment::Near;
    int formatFlags = 0;
};

// An affine map x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy, as GDI+ stores it.
struct Matrix {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    double Determinant() const { return m11 * m22 - m12 * m21; }
    bool IsIdentity() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0; }
    // this × other: `other` applies after this one.
    Matrix Then(const Matrix& o) const {
        return Matrix{m11 * o.m11 + m12 * o.m21, m11 * o.m12 + m12 * o.m22,
                      m21 * o.m11 + m22 * o.m21, m21 * o.m12 + m22 * o.m22,
                      dx * o.m11 + dy * o.m21 + o.dx, dx * o.m12 + dy * o.m22 + o.dy};
    }
};

// A GDI+ pen as a target sees it: width in world units, dash pattern in pen widths.
struct PenF {
    ARGB color = 0xFF000000;
    float width = 1.0f;
    LineCap startCap = LineCap::Flat;
    LineCap endCap = LineCap::Flat;
    DashStyle dashStyle = DashStyle::Solid;
    std::vector<float> dashPattern;  // for DashStyle::Custom; empty draws solid
};

// What a GDI+ primitive is drawn with besides its own arguments.
struct GraphicsState {
    Matrix world;
    int smoothingMode = 0;
    int compositingQuality = 0;
};

}  // namespace platform
