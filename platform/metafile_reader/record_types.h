// Record-type numbers of the enhanced metafile and of the EMF+ records carried in its comments,
// and their names for the dump.
#pragma once

#include <cstdint>
#include <string>

namespace platform::metafile_reader {

// EMF record types (the ones this reader decodes; the name table knows the rest).
enum EmfRecordType : uint32_t {
    EMR_HEADER = 1,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_EOF = 14,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_EXCLUDECLIPRECT = 29,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_LINETO = 54,
    EMR_COMMENT = 70,
    EMR_BITBLT = 76,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_EXTCREATEPEN = 95,
};

// EMF+ record types.
enum EmfPlusRecordType : uint16_t {
    EmfPlusHeader = 0x4001,
    EmfPlusEndOfFile = 0x4002,
    EmfPlusComment = 0x4003,
    EmfPlusGetDC = 0x4004,
    EmfPlusObject = 0x4008,
    EmfPlusFillRects = 0x400A,
    EmfPlusDrawLines = 0x400D,
    EmfPlusDrawCurve = 0x4018,
    EmfPlusDrawString = 0x401C,
    EmfPlusSetAntiAliasMode = 0x401E,
    EmfPlusSetTextRenderingHint = 0x401F,
    EmfPlusSetCompositingQuality = 0x4024,
    EmfPlusSave = 0x4025,
    EmfPlusRestore = 0x4026,
    EmfPlusSetWorldTransform = 0x402A,
    EmfPlusResetWorldTransform = 0x402B,
    EmfPlusMultiplyWorldTransform = 0x402C,
    EmfPlusTranslateWorldTransform = 0x402D,
    EmfPlusScaleWorldTransform = 0x402E,
    EmfPlusRotateWorldTransform = 0x402F,
    EmfPlusSetPageTransform = 0x4030,
    EmfPlusResetClip = 0x4031,
    EmfPlusSetClipRect = 0x4032,
    EmfPlusDrawDriverString = 0x4036,
};

// EMF+ object types (bits 8..14 of an EmfPlusObject record's flags).
enum EmfPlusObjectType : uint8_t {
    ObjectTypeBrush = 1,
    ObjectTypePen = 2,
    ObjectTypeFont = 6,
    ObjectTypeStringFormat = 7,
};

constexpr uint32_t kEmfSignature = 0x464D4520;     // " EMF"
constexpr uint32_t kEmfPlusCommentId = 0x2B464D45;  // "EMF+"
constexpr uint32_t kStockObjectBit = 0x80000000;
constexpr unsigned kEmfPlusObjectSlots = 64;

// "EMR_POLYLINE", "EmfPlusDrawLines"; an unknown number as "EMR_#123" or "EmfPlus#0x4100".
std::string EmfRecordName(uint32_t type);
std::string EmfPlusRecordName(uint16_t type);
std::string EmfPlusObjectTypeName(uint8_t type);

}  // namespace platform::metafile_reader
