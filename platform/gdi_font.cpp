/*
 * Stores, reads and compares the face name of a logical font in its fixed array, and fills in the
 * default GUI font.
 */
#include "platform/gdi_font.h"

#include <cstring>

namespace platform {

void LogFont::SetFaceName(std::string_view face) {
    // At most 31, so a 40-byte face starts at n = 31; face[n] is then the first byte dropped.
    size_t n = face.size() < sizeof(lfFaceName) - 1 ? face.size() : sizeof(lfFaceName) - 1;
    // Never end inside a multi-byte character: back up over continuation bytes.
    if (n < face.size()) {
        while (n > 0 && (static_cast<unsigned char>(face[n]) & 0xC0) == 0x80) --n;
    }
    // Zeroing first supplies the closing NUL, and means `face` must not view this same array.
    std::memset(lfFaceName, 0, sizeof(lfFaceName));
    std::memcpy(lfFaceName, face.data(), n);
}

// The view points into this object; a full array without a NUL gives 32 bytes.
std::string_view LogFont::FaceName() const {
    return std::string_view(lfFaceName, strnlen(lfFaceName, sizeof(lfFaceName)));
}

// Names compare by bytes up to the NUL, case included.
bool LogFont::operator==(const LogFont& o) const {
    return lfHeight == o.lfHeight && lfWidth == o.lfWidth && lfEscapement == o.lfEscapement &&
           lfOrientation == o.lfOrientation && lfWeight == o.lfWeight && lfItalic == o.lfItalic &&
           lfUnderline == o.lfUnderline && lfStrikeOut == o.lfStrikeOut &&
           lfCharSet == o.lfCharSet && lfOutPrecision == o.lfOutPrecision &&
           lfClipPrecision == o.lfClipPrecision && lfQuality == o.lfQuality &&
           lfPitchAndFamily == o.lfPitchAndFamily && FaceName() == o.FaceName();
}

bool GetDefaultGuiFont(LogFont& out) {
    out = LogFont{};
    out.lfHeight = -11;
    out.lfWeight = 400;
    out.SetFaceName("Arial");
    return true;
}

}  // namespace platform
