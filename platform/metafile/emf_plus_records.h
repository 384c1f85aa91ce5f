// The EMF+ records our recordings hold, with the published record and field names. A writer
// collects the records of one drawing call; the recorder puts them into one comment record.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/draw_types.h"

namespace platform::metafile {

enum EmfPlusRecordType : uint16_t {
    EmfPlusHeader = 0x4001,
    EmfPlusEndOfFile = 0x4002,
    EmfPlusGetDC = 0x4004,
    EmfPlusObject = 0x4008,
    EmfPlusFillRects = 0x400A,
    EmfPlusDrawLines = 0x400D,
    EmfPlusDrawCurve = 0x4018,
    EmfPlusDrawString = 0x401C,
    EmfPlusSetAntiAliasMode = 0x401E,
    EmfPlusSetCompositingQuality = 0x4024,
    EmfPlusSetWorldTransform = 0x402A,
    EmfPlusResetWorldTransform = 0x402B,
    EmfPlusSetClipRect = 0x4032,
};

enum EmfPlusObjectType : uint16_t {
    ObjectTypeBrush = 1,
    ObjectTypePen = 2,
    ObjectTypeFont = 6,
    ObjectTypeStringFormat = 7,
};

// PenData flags of an EmfPlusPen.
enum : uint32_t {
    PenDataStartCap = 0x0002,
    PenDataEndCap = 0x0004,
    PenDataLineStyle = 0x0020,
    PenDataDashedLine = 0x0100,
};

constexpr uint32_t kEmfPlusGraphicsVersion = 0xDBC01002;  // metafile signature and graphics version 1.1
constexpr uint16_t kBrushIdIsColor = 0x8000;              // the S flag of drawing records
constexpr uint32_t UnitPixel = 2;
constexpr uint32_t UnitWorld = 0;
constexpr uint32_t StringTrimmingCharacter = 1;

// A custom dash without a pattern draws solid; in the file it is a well-formed custom dash whose
// first gap lies beyond any picture and is far thinner than a pixel.
constexpr float kSolidCustomDash[] = {1.0e5f, 1.0e-5f};

// What an EmfPlusFont needs of a logical font, with the size resolved to pixels.
struct EmfPlusFontDesc {
    float emSize = 0;
    uint32_t styleFlags = 0;  // FontStyleBold 1, Italic 2, Underline 4, Strikeout 8
    std::u16string familyName;
    bool operator==(const EmfPlusFontDesc&) const = default;
};

class EmfPlusWriter {
public:
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    bool Empty() const { return m_bytes.empty(); }

    // dual: the file also holds a complete GDI rendering.
    void Header(bool dual, uint32_t dpi);
    void EndOfFile();
    void GetDC();

    // Object records: the serialized object goes into the object table at `id` (0 to 63).
    void Object(uint16_t type, uint8_t id, std::span<const uint8_t> object);
    static std::vector<uint8_t> PenObject(const PenF& pen);
    static std::vector<uint8_t> FontObject(const EmfPlusFontDesc& font);
    static std::vector<uint8_t> StringFormatObject(const StringFormat& format);

    void DrawLines(uint8_t penId, std::span<const PointF> points);
    void DrawCurve(uint8_t penId, std::span<const PointF> points, float tension);
    void FillRects(ARGB color, const RectF& rect);
    void DrawString(uint8_t fontId, ARGB color, uint32_t formatId, const RectF& layout, std::u16string_view text);
    void SetAntiAliasMode(int smoothingMode);
    void SetCompositingQuality(int quality);
    void SetWorldTransform(const Matrix& m);
    void ResetWorldTransform();
    // Replaces the clip with `rect`, in world units under the transform in force.
    void SetClipRect(const RectF& rect);

private:
    class Record;
    std::vector<uint8_t> m_bytes;
};

}  // namespace platform::metafile
