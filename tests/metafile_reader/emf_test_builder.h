// Hand-built EMF and EMF+ files for the reader's tests, written from the published record
// layouts and independent of the writer of this system.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform::metafile_reader::testing {

// Builds metafile bytes in memory through chained calls. Bytes appends little-endian values and
// knows nothing of records; PlusRecord and the Plus functions wrap such bytes into EMF+ records,
// and EmfBuilder collects EMF records, with EMF+ ones inside comments. Finish adds the end record
// and puts the header in front, as only then are the size and the record count known. Counts,
// indexes and sizes are not checked, so the tests can also build files that break the rules.
struct Bytes {
    std::vector<uint8_t> v;

    Bytes& U8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    // The low byte goes first, and U32 does the same with its halves: 0x2B464D45 comes out as 45
    // 4D 46 2B.
    Bytes& U16(uint16_t x) { return U8(x & 0xFF).U8(x >> 8); }
    Bytes& U32(uint32_t x) { return U16(x & 0xFFFF).U16(x >> 16); }
    Bytes& I32(int32_t x) { return U32(static_cast<uint32_t>(x)); }
    Bytes& F32(float x) { return U32(std::bit_cast<uint32_t>(x)); }
    Bytes& Words(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) U32(w);
        return *this;
    }
    // Writes the UTF-16 units alone, with neither a length nor a terminator. A record that needs
    // one must add it.
    Bytes& Text(std::u16string_view text) {
        for (char16_t c : text) U16(c);
        return *this;
    }
    // Pads to the length of this buffer, not to a position in the file. That agrees because
    // payloads start 8 or 12 bytes into records that are themselves aligned to four.
    Bytes& Pad4() {
        while (v.size() % 4) U8(0);
        return *this;
    }
    Bytes& Append(const Bytes& other) {
        v.insert(v.end(), other.v.begin(), other.v.end());
        return *this;
    }
};

// One EMF+ record: header and data.
inline Bytes PlusRecord(uint16_t type, uint16_t flags, const Bytes& data) {
    Bytes b;
    // Size counts the 12 header bytes and DataSize does not: 16 bytes of data give 28 and 16. Data
    // of uneven length must be padded before it comes here.
    b.U16(type).U16(flags).U32(static_cast<uint32_t>(12 + data.v.size())).U32(static_cast<uint32_t>(data.v.size()));
    return b.Append(data);
}

class EmfBuilder {
public:
    // A picture of width × height pixels on a 96 dpi reference device.
    EmfBuilder(int width, int height, uint16_t handles = 8) : m_width(width), m_height(height), m_handles(handles) {}

    // Writes type and size, which includes these 8 bytes, ahead of the payload. The payload is not
    // padded, so its length should be a multiple of four in a well-formed file.
    EmfBuilder& Record(uint32_t type, const Bytes& payload) {
        m_body.U32(type).U32(static_cast<uint32_t>(8 + payload.v.size())).Append(payload);
        ++m_records;
        return *this;
    }
    EmfBuilder& Words(uint32_t type, std::initializer_list<uint32_t> words) { return Record(type, Bytes().Words(words)); }
    // One EMR_COMMENT carrying EMF+ records.
    EmfBuilder& Plus(std::initializer_list<Bytes> records) {
        Bytes data;
        // The signature marks the comment as EMF+ and is counted in its data size. With a header
        // record of 28 bytes the size is 32, and the whole comment takes 44.
        data.U32(0x2B464D45);
        for (const Bytes& r : records) data.Append(r);
        return Record(70, Bytes().U32(static_cast<uint32_t>(data.v.size())).Append(data));
    }
    EmfBuilder& PlusHeader() {
        // The record flag 1 marks a dual file, one whose GDI records draw the same picture by
        // themselves.
        return Plus({PlusRecord(0x4001, 1, Bytes().Words({0xDBC01002, 1, 96, 96}))});
    }

    // ---- GDI records ------------------------------------------------------------------------
    EmfBuilder& CreatePen(uint32_t ih, uint32_t style, int32_t width, uint32_t color) {
        // The width is a point of which only x is used, hence the 0 after it. The colour has red
        // in its lowest byte, so 0x0000FF is red.
        return Words(38, {ih, style, static_cast<uint32_t>(width), 0, color});
    }
    EmfBuilder& CreateBrush(uint32_t ih, uint32_t color) { return Words(39, {ih, 0, color, 0}); }
    EmfBuilder& Select(uint32_t ih) { return Words(37, {ih}); }
    EmfBuilder& Delete(uint32_t ih) { return Words(40, {ih}); }
    EmfBuilder& MoveTo(int32_t x, int32_t y) { return Words(27, {uint32_t(x), uint32_t(y)}); }
    EmfBuilder& LineTo(int32_t x, int32_t y) { return Words(54, {uint32_t(x), uint32_t(y)}); }
    // EMR_RECTANGLE, EMR_ELLIPSE: the box is inclusive, one less at right and bottom than the call.
    EmfBuilder& Box(uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b) {
        return Words(type, {uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)});
    }
    EmfBuilder& Font(uint32_t ih, int32_t height, std::u16string_view face) {
        Bytes b;
        b.U32(ih).I32(height).Words({0, 0, 0, 400}).Words({0, 0});
        // The face name is a fixed field of 32 units. Cutting it to 31 before filling up with
        // zeros leaves room for at least one terminator.
        std::u16string name(face.substr(0, 31));
        name.resize(32, u'\0');
        return Record(82, b.Text(name));
    }
    EmfBuilder& TextOut(int32_t x, int32_t y, std::u16string_view text) {
        Bytes b;
        b.Words({0, 0, 0, 0, 1}).F32(0).F32(0).I32(x).I32(y);
        // 76 is the offset of the string from the start of the record: 8 bytes of header, 36 up to
        // and including the position and its predecessors... counted with the eight words of this
        // line.
        b.Words({static_cast<uint32_t>(text.size()), 76, 0, 0, 0, 0, 0, 0});
        return Record(84, b.Text(text).Pad4());
    }

    // Call it once and last: it appends the end record to the body, so a second call would add
    // another one.
    std::vector<uint8_t> Finish() {
        Record(14, Bytes().Words({0, 16, 20}));
        Bytes header;
        const uint32_t size = static_cast<uint32_t>(88 + m_body.v.size());
        header.Words({1, 88, 0, 0, uint32_t(m_width), uint32_t(m_height)});
        // The frame is in hundredths of a millimetre at 96 dpi, rounded down: 40 pixels give 40 *
        // 2540 / 96 = 1058.
        header.Words({0, 0, uint32_t(m_width * 2540 / 96), uint32_t(m_height * 2540 / 96)});
        // The record count adds one for the header itself, which never passes through Record.
        header.Words({0x464D4520, 0x10000, size, m_records + 1}).U16(m_handles).U16(0);
        header.Words({0, 0, 0, 960, 540, 254, 143});
        return header.Append(m_body).v;
    }

private:
    int m_width, m_height;
    uint16_t m_handles;
    uint32_t m_records = 0;
    Bytes m_body;
};

// EMF+ objects and records.
inline Bytes PlusPen(uint8_t id, uint32_t argb, float width, int32_t dashStyle = 0, std::vector<float> dashes = {}) {
    Bytes d;
    uint32_t flags = 0x2 | 0x4 | 0x20;  // start cap, end cap, line style
    // The flags say which optional fields follow, and the fields must stand in the order of their
    // bits. The dash list comes after the line style and is left out altogether when empty.
    if (!dashes.empty()) flags |= 0x100;
    d.Words({0xDBC01002, 0, flags, 0}).F32(width).I32(2).I32(2).I32(dashStyle);
    if (!dashes.empty()) {
        d.U32(static_cast<uint32_t>(dashes.size()));
        for (float f : dashes) d.F32(f);
    }
    d.Words({0xDBC01002, 0, argb});
    // The high byte of the flags is the object type and the low byte the table slot.
    return PlusRecord(0x4008, static_cast<uint16_t>(0x0200 | id), d);
}

inline Bytes PlusDrawLines(uint8_t pen, std::initializer_list<std::pair<float, float>> points) {
    Bytes d;
    d.U32(static_cast<uint32_t>(points.size()));
    for (auto [x, y] : points) d.F32(x).F32(y);
    return PlusRecord(0x400D, pen, d);
}

inline Bytes PlusFillRect(uint32_t argb, float x, float y, float w, float h) {
    // The flag 0x8000 says that the first data word is a colour and not the number of a brush
    // object.
    return PlusRecord(0x400A, 0x8000, Bytes().U32(argb).U32(1).F32(x).F32(y).F32(w).F32(h));
}

inline Bytes PlusFont(uint8_t id, float emSize, std::u16string_view family) {
    Bytes d;
    // The length counts the UTF-16 units of the name without the padding, which an odd number of
    // them needs.
    d.Words({0xDBC01002}).F32(emSize).Words({2, 0, 0, static_cast<uint32_t>(family.size())}).Text(family).Pad4();
    return PlusRecord(0x4008, static_cast<uint16_t>(0x0600 | id), d);
}

// The brush is a colour; a format id without an object is the generic default format.
inline Bytes PlusDrawString(uint8_t font, uint32_t argb, uint32_t format, float x, float y, float w, float h,
                            std::u16string_view text) {
    Bytes d;
    d.U32(argb).U32(format).U32(static_cast<uint32_t>(text.size())).F32(x).F32(y).F32(w).F32(h).Text(text).Pad4();
    return PlusRecord(0x401C, static_cast<uint16_t>(0x8000 | font), d);
}

inline Bytes PlusSetClipRect(float x, float y, float w, float h, uint8_t combineMode = 0) {
    // The combine mode sits in the second byte of the flags, so mode 1 becomes 0x0100. The default
    // 0 replaces the clip.
    return PlusRecord(0x4032, static_cast<uint16_t>(combineMode << 8), Bytes().F32(x).F32(y).F32(w).F32(h));
}
inline Bytes PlusGetDC() { return PlusRecord(0x4004, 0, Bytes()); }
inline Bytes PlusEndOfFile() { return PlusRecord(0x4002, 0, Bytes()); }

}  // namespace platform::metafile_reader::testing
