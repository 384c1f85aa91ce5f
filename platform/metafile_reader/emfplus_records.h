// Typed EMF+ records and objects, decoded from a record's data with every count checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform::metafile_reader {

struct PlusPointF {
    float x = 0;
    float y = 0;
};
struct PlusRectF {
    float x = 0, y = 0, width = 0, height = 0;
};
// m11 m12 m21 m22 dx dy.
struct PlusMatrix {
    float m[6] = {1, 0, 0, 1, 0, 0};
};

struct PlusHeader {
    uint32_t Version = 0, EmfPlusFlags = 0, LogicalDpiX = 0, LogicalDpiY = 0;
};

struct PlusBrush {
    uint32_t Version = 0, Type = 0;
    uint32_t SolidColor = 0;  // Type 0 (solid) only
};
constexpr uint32_t BrushTypeSolidColor = 0;

struct PlusPen {
    uint32_t Version = 0, Type = 0, PenDataFlags = 0, PenUnit = 0;
    float PenWidth = 0;
    std::optional<PlusMatrix> PenDataTransform;
    int32_t StartCap = 0, EndCap = 0;
    uint32_t Join = 0;
    float MiterLimit = 0;
    int32_t LineStyle = 0, DashedLineCapType = 0;
    float DashOffset = 0;
    std::vector<float> DashedLineData;
    int32_t PenAlignment = 0;
    std::vector<float> CompoundLineData;
    PlusBrush Brush;
};
enum : uint32_t {
    PenDataTransform = 0x1, PenDataStartCap = 0x2, PenDataEndCap = 0x4, PenDataJoin = 0x8,
    PenDataMiterLimit = 0x10, PenDataLineStyle = 0x20, PenDataDashedLineCap = 0x40,
    PenDataDashedLineOffset = 0x80, PenDataDashedLine = 0x100, PenDataNonCenter = 0x200,
    PenDataCompoundLine = 0x400, PenDataCustomStartCap = 0x800, PenDataCustomEndCap = 0x1000,
};

struct PlusFont {
    uint32_t Version = 0;
    float EmSize = 0;
    uint32_t SizeUnit = 0;
    int32_t FontStyleFlags = 0;
    std::u16string FamilyName;
};

struct PlusStringFormat {
    uint32_t Version = 0, StringFormatFlags = 0, Language = 0, StringAlignment = 0, LineAlign = 0,
             DigitSubstitution = 0, DigitLanguage = 0;
    float FirstTabOffset = 0;
    int32_t HotkeyPrefix = 0;
    float LeadingMargin = 0, TrailingMargin = 0, Tracking = 0;
    int32_t Trimming = 0, TabStopCount = 0, RangeCount = 0;
};

struct PlusObject {
    uint8_t ObjectId = 0;
    uint8_t ObjectType = 0;
    bool Continued = false;  // part of an object split over records: kept undecoded
    uint32_t TotalObjectSize = 0;
    std::variant<std::monostate, PlusBrush, PlusPen, PlusFont, PlusStringFormat> object;
};

// The flag bits of the drawing records.
constexpr uint16_t kFlagS = 0x8000;  // the brush id is an ARGB colour
constexpr uint16_t kFlagC = 0x4000;  // 16-bit integer coordinates
constexpr uint16_t kFlagL = 0x2000;  // DrawLines: closed; transforms: post-multiply
constexpr uint16_t kFlagA = 0x2000;
constexpr uint16_t kFlagP = 0x0800;  // relative coordinates
constexpr uint16_t kFlagContinued = 0x8000;

struct PlusDrawLines {
    uint8_t PenId = 0;
    bool Closed = false;
    std::vector<PlusPointF> points;  // relative forms already summed up
};

struct PlusDrawCurve {
    uint8_t PenId = 0;
    float Tension = 0;
    uint32_t Offset = 0, NumSegments = 0;
    std::vector<PlusPointF> points;
};

struct PlusFillRects {
    bool BrushIsColor = false;
    uint32_t BrushId = 0;
    std::vector<PlusRectF> rects;
};

struct PlusDrawString {
    uint8_t FontId = 0;
    bool BrushIsColor = false;
    uint32_t BrushId = 0, FormatID = 0;
    PlusRectF LayoutRect;
    std::u16string text;
};

struct PlusDrawDriverString {
    uint8_t FontId = 0;
    bool BrushIsColor = false;
    uint32_t BrushId = 0, DriverStringOptionsFlags = 0, MatrixPresent = 0;
    std::u16string Glyphs;
    std::vector<PlusPointF> GlyphPos;
    std::optional<PlusMatrix> TransformMatrix;
};
constexpr uint32_t DriverStringOptionsCmapLookup = 0x1;

// EmfPlusSetWorldTransform and EmfPlusMultiplyWorldTransform.
struct PlusTransform {
    PlusMatrix MatrixData;
    bool Append = false;
};
struct PlusRotate {
    float Angle = 0;
    bool Append = false;
};
struct PlusTranslate {
    float dx = 0, dy = 0;
    bool Append = false;
};
struct PlusScale {
    float Sx = 1, Sy = 1;
    bool Append = false;
};
// EmfPlusSave, EmfPlusRestore.
struct PlusStackIndex {
    uint32_t StackIndex = 0;
};
struct PlusPageTransform {
    uint8_t PageUnit = 0;
    float PageScale = 1;
};
// EmfPlusSetClipRect: the rectangle, in world units, combined with the clip as the flags say.
struct PlusClipRect {
    uint8_t CombineMode = 0;
    PlusRectF ClipRect;
};
enum : uint8_t { CombineModeReplace = 0, CombineModeIntersect = 1, CombineModeComplement = 5 };

using PlusRecord = std::variant<std::monostate, PlusHeader, PlusObject, PlusDrawLines, PlusDrawCurve, PlusFillRects,
                                PlusDrawString, PlusDrawDriverString, PlusTransform, PlusRotate, PlusTranslate,
                                PlusScale, PlusStackIndex, PlusPageTransform, PlusClipRect>;

// `data` is the record's data (after the 12-byte record header). Records that carry their values
// in the flags alone (GetDC, SetAntiAliasMode ...) and types not decoded give std::monostate.
std::variant<PlusRecord, std::string> DecodeEmfPlusRecord(uint16_t type, uint16_t flags, std::span<const uint8_t> data);

}  // namespace platform::metafile_reader
