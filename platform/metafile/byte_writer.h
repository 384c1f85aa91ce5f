// Little-endian output of the metafile writers: fields are appended in file order, and a record's
// size is patched in once its body is known.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace platform::metafile {

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}

    size_t Position() const { return m_out.size(); }
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v) {
        m_out.push_back(static_cast<uint8_t>(v));
        m_out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) m_out.push_back(static_cast<uint8_t>(v >> shift));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U32(bits);
    }
    void Bytes(std::span<const uint8_t> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
    void Zeros(size_t count) { m_out.insert(m_out.end(), count, 0); }
    // Pads with zeros until the distance from `start` is a multiple of `alignment`.
    void PadFrom(size_t start, size_t alignment) {
        while ((m_out.size() - start) % alignment != 0) m_out.push_back(0);
    }
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) m_out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void PatchU16(size_t at, uint16_t v) {
        m_out[at] = static_cast<uint8_t>(v);
        m_out[at + 1] = static_cast<uint8_t>(v >> 8);
    }

private:
    std::vector<uint8_t>& m_out;
};

// Bounds-checked little-endian reads; a read past the end gives 0 and marks the reader failed.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool Ok() const { return m_ok; }
    size_t Size() const { return m_bytes.size(); }
    uint8_t U8(size_t at) { return Fits(at, 1) ? m_bytes[at] : 0; }
    uint16_t U16(size_t at) { return Fits(at, 2) ? static_cast<uint16_t>(m_bytes[at] | (m_bytes[at + 1] << 8)) : 0; }
    uint32_t U32(size_t at) {
        if (!Fits(at, 4)) return 0;
        return static_cast<uint32_t>(m_bytes[at]) | (static_cast<uint32_t>(m_bytes[at + 1]) << 8) |
               (static_cast<uint32_t>(m_bytes[at + 2]) << 16) | (static_cast<uint32_t>(m_bytes[at + 3]) << 24);
    }
    int32_t I32(size_t at) { return static_cast<int32_t>(U32(at)); }
    bool Fits(size_t at, size_t count) {
        if (at > m_bytes.size() || count > m_bytes.size() - at) m_ok = false;
        return m_ok;
    }

private:
    std::span<const uint8_t> m_bytes;
    bool m_ok = true;
};

}  // namespace platform::metafile
