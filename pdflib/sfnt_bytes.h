// Big-endian fields of TrueType tables. Reads past the end give 0, so that a short table reads as
// empty instead of out of bounds; callers check sizes where a 0 would mislead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pdflib::sfnt {

inline uint16_t Get16(std::span<const uint8_t> bytes, size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) return 0;
    return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

inline int16_t GetS16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<int16_t>(Get16(bytes, at));
}

inline uint32_t Get32(std::span<const uint8_t> bytes, size_t at) {
    return (uint32_t{Get16(bytes, at)} << 16) | Get16(bytes, at + 2);
}

inline void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

inline void Set16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

inline void Set32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    Set16(bytes, at, value >> 16);
    Set16(bytes, at + 2, value & 0xFFFF);
}

}  // namespace pdflib::sfnt
