// Little-endian reads from an untrusted buffer. A read past the end fails the reader for good and
// yields zeros, so a decoder reads all its fields and checks `Ok()` once at the end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::metafile_reader {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data, size_t position = 0)
        : m_data(data), m_pos(position), m_ok(position <= data.size()) {}

    bool Ok() const { return m_ok; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_ok ? m_data.size() - m_pos : 0; }
    void Fail() { m_ok = false; }

    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() { return std::bit_cast<float>(U32()); }

    bool Skip(uint64_t n) {
        if (!m_ok || n > Remaining()) return m_ok = false;
        m_pos += static_cast<size_t>(n);
        return true;
    }
    // True when `count` items of `itemSize` bytes are left; counts from a file never overflow here.
    bool Holds(uint64_t count, size_t itemSize) const {
        return m_ok && itemSize != 0 && count <= Remaining() / itemSize;
    }
    // `count` UTF-16 code units; fails the reader when they are not all there.
    std::u16string Utf16(uint64_t count) {
        std::u16string text;
        if (!Holds(count, 2)) {
            m_ok = false;
            return text;
        }
        text.resize(static_cast<size_t>(count));
        for (auto& c : text) c = static_cast<char16_t>(U16());
        return text;
    }

private:
    uint64_t Take(size_t n) {
        if (!m_ok || n > m_data.size() - m_pos) {
            m_ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(m_data[m_pos + i]) << (8 * i);
        m_pos += n;
        return v;
    }

    std::span<const uint8_t> m_data;
    size_t m_pos;
    bool m_ok;
};

}  // namespace platform::metafile_reader
