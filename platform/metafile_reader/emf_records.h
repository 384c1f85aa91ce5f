// Typed EMF records, decoded from their bytes with every size, count and offset checked. The
// parser decodes each record once to validate the file; the dump and the player decode again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform::metafile_reader {

struct PointL {
    int32_t x = 0;
    int32_t y = 0;
};
struct SizeL {
    int32_t cx = 0;
    int32_t cy = 0;
};
struct RectL {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
struct XForm {
    float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};

struct EmrHeader {
    RectL Bounds, Frame;
    uint32_t RecordSignature = 0, Version = 0, Bytes = 0, Records = 0;
    uint16_t Handles = 0, Reserved = 0;
    uint32_t nDescription = 0, offDescription = 0, nPalEntries = 0;
    SizeL Device, Millimeters;
    std::u16string Description;
};

struct EmrEof {
    uint32_t nPalEntries = 0, offPalEntries = 0, SizeLast = 0;
};

// EMR_POLYLINE, EMR_POLYGON and their 16-bit forms, points widened to 32 bits.
struct EmrPoly {
    RectL Bounds;
    std::vector<PointL> points;
};

struct EmrCreatePen {
    uint32_t ihPen = 0;
    uint32_t lopnStyle = 0;
    int32_t lopnWidth = 0;
    uint32_t lopnColor = 0;
};

struct EmrExtCreatePen {
    uint32_t ihPen = 0, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
    uint32_t elpPenStyle = 0, elpWidth = 0, elpBrushStyle = 0, elpColor = 0, elpHatch = 0;
    std::vector<uint32_t> elpStyleEntry;
};

struct EmrCreateBrushIndirect {
    uint32_t ihBrush = 0, lbStyle = 0, lbColor = 0, lbHatch = 0;
};

struct EmrExtCreateFontIndirectW {
    uint32_t ihFonts = 0;
    int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
    uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0,
            lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
    std::u16string lfFaceName;  // up to its NUL
};

// EMR_SELECTOBJECT, EMR_DELETEOBJECT.
struct EmrObjectIndex {
    uint32_t ihObject = 0;
};

// Records of one 32-bit value: EMR_SETTEXTALIGN, EMR_SETBKMODE, EMR_SETBKCOLOR, EMR_SETTEXTCOLOR,
// EMR_SETPOLYFILLMODE, EMR_SETMAPMODE, EMR_RESTOREDC (signed).
struct EmrValue {
    uint32_t value = 0;
};

// EMR_MOVETOEX, EMR_LINETO, EMR_SETWINDOWORGEX, EMR_SETVIEWPORTORGEX.
struct EmrPoint {
    PointL point;
};

// EMR_SETWINDOWEXTEX, EMR_SETVIEWPORTEXTEX.
struct EmrExtent {
    SizeL extent;
};

// EMR_ELLIPSE, EMR_RECTANGLE, EMR_INTERSECTCLIPRECT, EMR_EXCLUDECLIPRECT.
struct EmrBox {
    RectL box;
};

struct EmrExtTextOutW {
    RectL Bounds;
    uint32_t iGraphicsMode = 0;
    float exScale = 0, eyScale = 0;
    PointL Reference;
    uint32_t Chars = 0, offString = 0, Options = 0;
    RectL Rectangle;  // all zero when ETO_NO_RECT leaves it out
    uint32_t offDx = 0;
    std::u16string text;
};

// EMR_SETWORLDTRANSFORM (no mode) and EMR_MODIFYWORLDTRANSFORM.
struct EmrTransform {
    XForm Xform;
    uint32_t ModifyWorldTransformMode = 0;
};

struct EmrComment {
    uint32_t DataSize = 0;
    uint32_t CommentIdentifier = 0;  // 0 when the comment is shorter than four bytes
};

// EMR_BITBLT, EMR_STRETCHDIBITS: checked, not drawn.
struct EmrBitmap {
    RectL Bounds;
    uint32_t offBmiSrc = 0, cbBmiSrc = 0, offBitsSrc = 0, cbBitsSrc = 0;
};

using EmfRecord = std::variant<std::monostate, EmrHeader, EmrEof, EmrPoly, EmrCreatePen, EmrExtCreatePen,
                               EmrCreateBrushIndirect, EmrExtCreateFontIndirectW, EmrObjectIndex, EmrValue,
                               EmrPoint, EmrExtent, EmrBox, EmrExtTextOutW, EmrTransform, EmrComment, EmrBitmap>;

constexpr uint32_t ETO_OPAQUE = 0x2;
constexpr uint32_t ETO_NO_RECT = 0x100;
constexpr uint32_t MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3, MWT_SET = 4;

// `record` is the whole record, type and size included. A type this reader does not decode gives
// std::monostate; a malformed record gives the reason.
std::variant<EmfRecord, std::string> DecodeEmfRecord(std::span<const uint8_t> record);

}  // namespace platform::metafile_reader
