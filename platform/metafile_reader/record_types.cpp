/*
 * Turns type numbers into printable names by indexing constant tables, with no state between
 * calls. The EMF table is indexed by the type itself, the EMF+ table by its distance from 0x4001,
 * and object types have a small table of their own. A number without a name comes back as text
 * containing that number, so a caller gets a non-empty string for any input. Position is the only
 * link between number and name, so an entry added or dropped in the middle of a table renames all
 * that follow it.
 */
#include "platform/metafile_reader/record_types.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace platform::metafile_reader {

namespace {

// Index = record type; empty where the format leaves the number unused.
constexpr std::array<std::string_view, 123> kEmfNames = {
    "", "HEADER", "POLYBEZIER", "POLYGON", "POLYLINE", "POLYBEZIERTO", "POLYLINETO", "POLYPOLYLINE",
    "POLYPOLYGON", "SETWINDOWEXTEX", "SETWINDOWORGEX", "SETVIEWPORTEXTEX", "SETVIEWPORTORGEX",
    "SETBRUSHORGEX", "EOF", "SETPIXELV", "SETMAPPERFLAGS", "SETMAPMODE", "SETBKMODE", "SETPOLYFILLMODE",
    "SETROP2", "SETSTRETCHBLTMODE", "SETTEXTALIGN", "SETCOLORADJUSTMENT", "SETTEXTCOLOR", "SETBKCOLOR",
    "OFFSETCLIPRGN", "MOVETOEX", "SETMETARGN", "EXCLUDECLIPRECT", "INTERSECTCLIPRECT",
    "SCALEVIEWPORTEXTEX", "SCALEWINDOWEXTEX", "SAVEDC", "RESTOREDC", "SETWORLDTRANSFORM",
    "MODIFYWORLDTRANSFORM", "SELECTOBJECT", "CREATEPEN", "CREATEBRUSHINDIRECT", "DELETEOBJECT",
    "ANGLEARC", "ELLIPSE", "RECTANGLE", "ROUNDRECT", "ARC", "CHORD", "PIE", "SELECTPALETTE",
    "CREATEPALETTE", "SETPALETTEENTRIES", "RESIZEPALETTE", "REALIZEPALETTE", "EXTFLOODFILL", "LINETO",
    "ARCTO", "POLYDRAW", "SETARCDIRECTION", "SETMITERLIMIT", "BEGINPATH", "ENDPATH", "CLOSEFIGURE",
    "FILLPATH", "STROKEANDFILLPATH", "STROKEPATH", "FLATTENPATH", "WIDENPATH", "SELECTCLIPPATH",
    "ABORTPATH", "", "COMMENT", "FILLRGN", "FRAMERGN", "INVERTRGN", "PAINTRGN", "EXTSELECTCLIPRGN",
    "BITBLT", "STRETCHBLT", "MASKBLT", "PLGBLT", "SETDIBITSTODEVICE", "STRETCHDIBITS",
    "EXTCREATEFONTINDIRECTW", "EXTTEXTOUTA", "EXTTEXTOUTW", "POLYBEZIER16", "POLYGON16", "POLYLINE16",
    "POLYBEZIERTO16", "POLYLINETO16", "POLYPOLYLINE16", "POLYPOLYGON16", "POLYDRAW16",
    "CREATEMONOBRUSH", "CREATEDIBPATTERNBRUSHPT", "EXTCREATEPEN", "POLYTEXTOUTA", "POLYTEXTOUTW",
    "SETICMMODE", "CREATECOLORSPACE", "SETCOLORSPACE", "DELETECOLORSPACE", "GLSRECORD",
    "GLSBOUNDEDRECORD", "PIXELFORMAT", "DRAWESCAPE", "EXTESCAPE", "", "SMALLTEXTOUT",
    "FORCEUFIMAPPING", "NAMEDESCAPE", "COLORCORRECTPALETTE", "SETICMPROFILEA", "SETICMPROFILEW",
    "ALPHABLEND", "SETLAYOUT", "TRANSPARENTBLT", "", "GRADIENTFILL", "SETLINKEDUFIS",
    "SETTEXTJUSTIFICATION", "COLORMATCHTOTARGETW", "CREATECOLORSPACEW",
};

// Index = type - 0x4001.
constexpr std::array<std::string_view, 58> kEmfPlusNames = {
    "Header", "EndOfFile", "Comment", "GetDC", "MultiFormatStart", "MultiFormatSection",
    "MultiFormatEnd", "Object", "Clear", "FillRects", "DrawRects", "FillPolygon", "DrawLines",
    "FillEllipse", "DrawEllipse", "FillPie", "DrawPie", "DrawArc", "FillRegion", "FillPath", "DrawPath",
    "FillClosedCurve", "DrawClosedCurve", "DrawCurve", "DrawBeziers", "DrawImage", "DrawImagePoints",
    "DrawString", "SetRenderingOrigin", "SetAntiAliasMode", "SetTextRenderingHint", "SetTextContrast",
    "SetInterpolationMode", "SetPixelOffsetMode", "SetCompositingMode", "SetCompositingQuality", "Save",
    "Restore", "BeginContainer", "BeginContainerNoParams", "EndContainer", "SetWorldTransform",
    "ResetWorldTransform", "MultiplyWorldTransform", "TranslateWorldTransform", "ScaleWorldTransform",
    "RotateWorldTransform", "SetPageTransform", "ResetClip", "SetClipRect", "SetClipPath",
    "SetClipRegion", "OffsetClip", "DrawDriverString", "StrokeFillPath", "SerializableObject",
    "SetTSGraphics", "SetTSClip",
};

}  // namespace

// The size test must come before the lookup, and the empty test catches gaps inside the table.
// Type 4 gives "EMR_POLYLINE"; type 69 hits an empty entry and gives "EMR_#69"; type 123 is one
// past the end and gives "EMR_#123".
std::string EmfRecordName(uint32_t type) {
    if (type < kEmfNames.size() && !kEmfNames[type].empty()) return std::string("EMR_").append(kEmfNames[type]);
    return std::string("EMR_#").append(std::to_string(type));
}

std::string EmfPlusRecordName(uint16_t type) {
    // The lower bound is tested first so that the unsigned subtraction cannot wrap. 0x400D -
    // 0x4001 is 12, the entry "DrawLines"; the last entry, 57, belongs to 0x403A. This table has
    // no gaps, so no test for an empty name is needed.
    if (type >= 0x4001 && type - 0x4001u < kEmfPlusNames.size())
        return std::string("EmfPlus").append(kEmfPlusNames[type - 0x4001u]);
    // A 16-bit number prints as four hex digits at most, so "#0x403B" with its terminator takes 8
    // of the 16 bytes.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#0x%04X", static_cast<unsigned>(type));
    return std::string("EmfPlus").append(buffer);
}

std::string EmfPlusObjectTypeName(uint8_t type) {
    static constexpr std::array<std::string_view, 10> kNames = {
        "Invalid", "Brush", "Pen", "Path", "Region", "Image", "Font", "StringFormat", "ImageAttributes",
        "CustomLineCap"};
    // Type 2 gives "Pen" without a prefix, and 0 gives "Invalid" like any other entry. Numbers
    // from 10 on have no entry and become "#10" and so forth; to_string takes the byte as an
    // integer, so digits come out and not a character.
    if (type < kNames.size()) return std::string(kNames[type]);
    return std::string("#").append(std::to_string(type));
}

}  // namespace platform::metafile_reader
