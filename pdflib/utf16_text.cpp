/*
 * Decodes UTF-16 one code point at a time and appends each as one to four UTF-8 bytes, dropping
 * the whole result at the first fault.
 */
#include "pdflib/utf16_text.h"

#include <cstdint>

namespace pdflib {

std::optional<std::string> StrictUtf8(const char16_t* text, size_t maxUnits) {
    if (text == nullptr) return std::nullopt;
    std::string out;
    for (size_t i = 0;; ++i) {
        // Tested before the read, so the NUL itself must fall within maxUnits: the longest text
        // accepted has maxUnits - 1 units.
        if (i >= maxUnits) return std::nullopt;
        const char16_t unit = text[i];
        if (unit == 0) return out;
        uint32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= maxUnits) return std::nullopt;
            const char16_t low = text[i + 1];
            // A NUL fails this range too, so the loop cannot step past the terminator.
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((uint32_t{unit} - 0xD800) << 10) + (uint32_t{low} - 0xDC00);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // U+20AC becomes E2 82 AC; surrogates never get here.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

}  // namespace pdflib
