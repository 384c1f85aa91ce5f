// Byte-level views of the files the metafile writer makes, a sample drawing that uses every
// record the writer has, and the independent converters the tests run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/metafile/emf_plus_records.h"
#include "platform/metafile/emf_records.h"
#include "platform/metafile/metafile_target.h"

namespace platform::metafile::testing {

// Reads a little-endian value; the caller must make sure that four bytes are there. The top byte
// is widened to unsigned before the shift, because 0x80 or more shifted by 24 does not fit a
// signed int.
inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline int32_t I32(const std::vector<uint8_t>& b, size_t at) { return static_cast<int32_t>(U32(b, at)); }
inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Copies the bits through memcpy, since reading a float through a pointer to an integer would
// break the aliasing rules.
inline float F32(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t bits = U32(b, at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// One EMF+ record found inside a comment. It holds offsets and not bytes, so the file's vector is
// needed to read the data.
struct EmfPlusRec {
    uint16_t type;
    uint16_t flags;
    size_t data;  // offset of the record data in the file
    uint32_t dataSize;
};

// One EMF record, with its offset from the start of the file. Its size counts the 8 bytes of type
// and size as well.
struct EmfRec {
    uint32_t type;
    size_t at;
    uint32_t size;
    std::vector<EmfPlusRec> plus;  // for an EMF+ comment
    bool IsEmfPlus() const { return type == EMR_COMMENT && !plus.empty(); }
    bool HasPlus(uint16_t t) const {
        for (const auto& p : plus)
            if (p.type == t) return true;
        return false;
    }
};

// Walks the records, failing the test on any record that does not fit.
inline std::vector<EmfRec> Walk(const std::vector<uint8_t>& file) {
    std::vector<EmfRec> records;
    size_t at = 0;
    // Eight bytes are the least that holds a type and a size; a shorter rest ends the loop and is
    // caught by the final comparison with the file size.
    while (at + 8 <= file.size()) {
        EmfRec r{U32(file, at), at, U32(file, at + 4), {}};
        EXPECT_GE(r.size, 8u);
        EXPECT_EQ(r.size % 4, 0u);
        EXPECT_LE(r.size, file.size() - at);
        // The expectations above report but do not stop. Without this break a size of 0 would
        // repeat the same record for ever, and one that is too large would lead to reads past the
        // end.
        if (r.size < 8 || r.size > file.size() - at) break;
        // An EMF+ comment has type, size, data size and identifier in its first 16 bytes; the
        // length is tested first so that the identifier can be read.
        if (r.type == EMR_COMMENT && r.size >= 16 && U32(file, at + 12) == EMR_COMMENT_EMFPLUS) {
            EXPECT_EQ(U32(file, at + 8), r.size - 12);  // DataSize
            size_t p = at + 16;
            while (p + 12 <= at + r.size) {
                const uint32_t size = U32(file, p + 4);
                EXPECT_EQ(U32(file, p + 8), size - 12);
                EXPECT_EQ(size % 4, 0u);
                // The same guard as for the outer records: a size under 12 cannot hold the
                // record's own header, and one beyond the comment would run into the next record.
                if (size < 12 || size > at + r.size - p) {
                    ADD_FAILURE() << "EMF+ record overruns its comment";
                    break;
                }
                // The data starts after a 12-byte header of type, flags, size and data size, so a
                // record of size 28 has 16 bytes of data.
                r.plus.push_back(EmfPlusRec{U16(file, p), U16(file, p + 2), p + 12, size - 12});
                p += size;
            }
            // The EMF+ records must fill the comment exactly, with no bytes left over.
            EXPECT_EQ(p, at + r.size);
        }
        records.push_back(r);
        at += r.size;
        // The end record has to be the last one: stopping here makes the check below fail if bytes
        // follow it.
        if (r.type == EMR_EOF) break;
    }
    EXPECT_EQ(at, file.size());
    return records;
}

inline bool IsObjectCreation(uint32_t type) {
    return type == EMR_CREATEPEN || type == EMR_EXTCREATEPEN || type == EMR_CREATEBRUSHINDIRECT ||
           type == EMR_EXTCREATEFONTINDIRECTW;
}

inline bool IsGdiDrawing(uint32_t type) {
    switch (type) {
        case EMR_LINETO:
        case EMR_POLYLINE:
        case EMR_POLYGON:
        case EMR_ELLIPSE:
        case EMR_RECTANGLE:
        case EMR_EXTTEXTOUTW: return true;
        default: return false;
    }
}

// The text of an EMR_EXTTEXTOUTW record. The count is in UTF-16 units, and the text's offset is
// relative to the start of the record, so the record's own offset is added.
inline std::u16string EmfText(const std::vector<uint8_t>& file, const EmfRec& r) {
    std::u16string text;
    const uint32_t chars = U32(file, r.at + 44), off = U32(file, r.at + 48);
    for (uint32_t i = 0; i < chars; ++i) text += static_cast<char16_t>(U16(file, r.at + off + 2 * i));
    return text;
}

// The drawing of a small chart, through both front ends. The comments count the device-context
// primitives, which the tests compare with the records.
constexpr int kSampleWidth = 320;
constexpr int kSampleHeight = 200;
// Eight numbered calls in DrawSample and the eight sides of its edge make 16. This count and the
// next must change together with the drawing.
constexpr int kSampleDeviceDrawings = 16;   // records that draw, written for device-context calls
constexpr int kSampleGraphicsDrawings = 7;  // graphics calls that draw

inline void DrawSample(DrawTarget& target) {
    Graphics g(target);
    DeviceContext* dc = g.GetDC();
    ASSERT_NE(dc, nullptr);
    dc->FillRect(Rect{0, 0, kSampleWidth, kSampleHeight}, DeviceContext::GetStockObject(WHITE_BRUSH));  // 1
    const int previousMode = dc->SetBkMode(TRANSPARENT);
    {
        GdiObject grid = dc->CreatePen(PS_DOT, 1, RGB(160, 160, 160));
        // The guard is declared after the pen and so is destroyed before it at the end of the
        // block. Keep this order in the blocks below too.
        SelectGuard pen(*dc, grid);
        // Only sets the current position, so it has no number; the line that follows starts from
        // it.
        dc->MoveToEx(40, 20);
        dc->LineTo(40, 180);  // 2
        const Point poly[] = {{40, 100}, {120, 60}, {200, 140}, {300, 90}};
        dc->Polyline(poly);  // 3
    }
    {
        const uint32_t dashes[] = {6, 12};
        GdiObject wide = dc->ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_SQUARE, 3,
                                          LogBrush{BS_SOLID, RGB(200, 0, 0)}, dashes);
        GdiObject fill = dc->CreateSolidBrush(RGB(0, 128, 255));
        SelectGuard pen(*dc, wide);
        SelectGuard brush(*dc, fill);
        dc->SetPolyFillMode(WINDING);
        const Point area[] = {{60, 150}, {100, 120}, {140, 150}};
        dc->Polygon(area);                // 4
        dc->Ellipse(150, 30, 158, 38);    // 5
        dc->Rectangle(170, 30, 178, 38);  // 6
    }
    {
        LogFont logFont;
        logFont.lfHeight = -11;
        logFont.lfWeight = 400;
        logFont.SetFaceName("Arial");
        GdiObject font = dc->CreateFontIndirect(logFont);
        SelectGuard selected(*dc, font);
        dc->SetTextAlign(TA_CENTER | TA_TOP);
        dc->TextOutW(160, 185, u"Gr\u00FC\u00DFe \u20AC 10");  // 7
        Rect box{0, 0, 38, 20};
        dc->DrawTextW(u"1.5", box, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);  // 8
    }
    dc->DrawEdge(Rect{0, 0, kSampleWidth, kSampleHeight}, EDGE_ETCHED, BF_RECT);  // 9 to 16: two rings of four sides
    dc->SetBkMode(previousMode);
    // The context is released before the graphics calls start, and taken again only after the last
    // of them.
    g.ReleaseDC(dc);

    PenF axis;
    axis.color = 0xFF000000;
    axis.width = 1.0f;
    g.DrawLine(axis, PointF{40, 180}, PointF{300, 180});  // 1
    PenF curve;
    curve.color = 0xFF008000;
    curve.width = 2.0f;
    curve.startCap = curve.endCap = LineCap::Round;
    curve.dashStyle = DashStyle::Custom;  // while recording, a solid curve carries dash style 5
    g.SetSmoothingMode(kSmoothingModeAntiAlias);
    g.SetCompositingQuality(2);
    const PointF points[] = {{40, 170}, {100, 80}, {180, 120}, {300, 40}};
    g.DrawLines(curve, points);  // 2
    g.DrawCurve(curve, points);  // 3
    PenF dashed = axis;
    dashed.dashStyle = DashStyle::DashDot;
    // Only the first two points are used, which gives a single dashed segment from (40, 170) to
    // (100, 80).
    g.DrawLines(dashed, std::span(points).first(2));       // 4
    g.FillRectangle(0xFFFFFF00, RectF{200, 150, 40, 12});  // 5
    LogFont labels;
    labels.lfHeight = 16;
    labels.lfWeight = 300;
    labels.lfPitchAndFamily = 0x20;
    labels.SetFaceName("Arial");
    StringFormat centred;
    centred.alignment = StringAlignment::Center;
    centred.lineAlignment = StringAlignment::Center;
    centred.formatFlags = StringFormatFlagsLineLimit;
    g.DrawString(u"x title", labels, RectF{100, 150, 120, 20}, &centred, 0xFF000000);  // 6
    // By the GDI+ convention a turn of 270 degrees takes (-100, 0) to (0, 100), so the title
    // stands at the left edge halfway down and reads upwards.
    g.RotateTransform(270);
    g.DrawString(u"y title", labels, RectF{-100, 0, 0, 0}, nullptr, 0xFF000000);  // 7
    g.ResetTransform();

    // The chart hands the context out again for its frame; no graphics call follows.
    dc = g.GetDC();
    g.ReleaseDC(dc);
}

// The file of the sample drawing recorded in the given type.
inline std::vector<uint8_t> SampleFile(int emfType) {
    auto target = MetafileTarget::Create(kSampleWidth, kSampleHeight, emfType);
    EXPECT_NE(target, nullptr);
    // EXPECT_NE lets the function go on, so a null target has to be handled before it is
    // dereferenced.
    if (!target) return {};
    DrawSample(*target);
    return target->Bytes();
}

// A file in a fresh folder of its own, removed with it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tulvar-mf-XXXXXX").string();
        // mkdtemp replaces the X characters in place and creates the folder, so it needs a
        // writable string. If it fails, the path stays empty and the check below fails the test.
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
        EXPECT_FALSE(m_path.empty());
    }
    ~TempDir() {
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// The whole file, byte for byte. One that cannot be opened gives an empty vector, so callers
// should check for that before reading at an offset.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Runs a converter, its output going to `output`; its exit status.
inline int RunTool(const std::string& command, const std::string& output = "/dev/null") {
    // The command goes to the shell as it stands, so the caller must quote its arguments. Errors
    // are sent to the same place as the output.
    const int status = std::system((command + " >'" + output + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace platform::metafile::testing
