// Conversion of the enhanced metafiles our recorder writes into Windows metafiles: a placeable
// header with its checksum, 16-bit coordinates, text in Windows-1252.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The Windows metafile of an EMF-only recording; nothing when the bytes are not such a file or
// the picture does not fit into 16-bit coordinates. Records the conversion does not know are left
// out; geometry beyond the 16-bit range is clipped.
[[nodiscard]] std::optional<std::vector<uint8_t>> ConvertEmfToWmf(std::span<const uint8_t> emf);

// Reads the EMF at `emfPath` whole, converts it and writes the WMF to `wmfPath` (which may be the
// same path). False when reading, converting or writing fails; then `wmfPath` and `emfPath` are
// left as they were.
[[nodiscard]] bool ConvertEmfFileToWmf(const std::string& emfPath, const std::string& wmfPath);

// Windows-1252 text of UTF-16 text; what the code page lacks becomes "?", a surrogate pair one "?".
// `units` receives, per output byte, how many UTF-16 units it stands for.
std::string ToWindows1252(std::u16string_view text, std::vector<uint8_t>* units = nullptr);

}  // namespace platform
