// The records of an enhanced metafile, written in memory with the published record and field
// names. The recorder counts records and handles and builds the header when the file is finished.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/draw_types.h"
#include "platform/gdi_font.h"

namespace platform::metafile {

enum EmfRecordType : uint32_t {
    EMR_HEADER = 1,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_EOF = 14,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_LINETO = 54,
    EMR_COMMENT = 70,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
    EMR_EXTCREATEPEN = 95,
};

constexpr uint32_t ENHMETA_SIGNATURE = 0x464D4520;    // " EMF"
constexpr uint32_t EMR_COMMENT_EMFPLUS = 0x2B464D45;  // "EMF+"
constexpr uint32_t GM_COMPATIBLE = 1;
constexpr uint32_t ETO_CLIPPED = 0x0004;

// The reference device: 96 pixels per inch.
constexpr int kReferenceDpi = 96;
constexpr int kReferenceDeviceWidth = 1920;   // pixels; 508 mm at 96 dpi
constexpr int kReferenceDeviceHeight = 1440;  // pixels; 381 mm at 96 dpi

// Fixed sizes of the records a reader checks first.
constexpr uint32_t kEmfHeaderSize = 108;  // with both header extensions
constexpr uint32_t kLogFontPanoseSize = 320;

// UTF-8 (the face names of logical fonts) to UTF-16; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

class EmfRecorder {
public:
    // `client`: the picture's box, which the header's bounds and frame describe.
    explicit EmfRecorder(const Rect& client);

    // ---- Objects -------------------------------------------------------------------------------
    void CreatePen(uint32_t ihPen, const PenDesc& pen);
    void CreateBrushIndirect(uint32_t ihBrush, const BrushDesc& brush);
    void ExtCreateFontIndirectW(uint32_t ihFont, const LogFont& font);
    void SelectObject(uint32_t ihObject);
    void DeleteObject(uint32_t ihObject);

    // ---- State ---------------------------------------------------------------------------------
    void SetBkMode(uint32_t mode);
    void SetPolyFillMode(uint32_t mode);
    void SetTextAlign(uint32_t align);
    void SetTextColor(COLORREF color);
    void SetBkColor(COLORREF color);
    void SaveDC();
    void RestoreDC(int32_t savedDC);
    void MoveToEx(Point p);
    // `clip` right and bottom exclusive, as the call has them; the record holds them so too.
    void IntersectClipRect(const Rect& clip);

    // ---- Drawing -------------------------------------------------------------------------------
    void LineTo(Point p);
    void Polyline(std::span<const Point> points);
    void Polygon(std::span<const Point> points);
    // `box` right and bottom exclusive, as the drawing call has it; the record holds it inclusive.
    void Ellipse(const Rect& box);
    void Rectangle(const Rect& box);
    // `dx`: the advance of every UTF-16 unit; `bounds`: what the text covers.
    void ExtTextOutW(Point reference, std::u16string_view text, std::span<const int32_t> dx, const Rect& bounds,
                     uint32_t options = 0, const Rect& clip = Rect{});
    // An EMR_COMMENT whose data are `emfPlusRecords` behind the EMF+ identifier.
    void EmfPlusComment(std::span<const uint8_t> emfPlusRecords);

    // The file: header, the records so far, end of file; empty when it would pass 4 GiB. Recording
    // may go on afterwards.
    std::vector<uint8_t> Finish() const;

    uint32_t RecordCount() const { return m_records + 2; }  // with header and end of file

private:
    class Record;
    void NoteHandle(uint32_t ih);
    void PointsRecord(uint32_t type, std::span<const Point> points);

    Rect m_client;
    std::vector<uint8_t> m_body;
    uint32_t m_records = 0;
    uint32_t m_maxHandle = 0;
};

}  // namespace platform::metafile
