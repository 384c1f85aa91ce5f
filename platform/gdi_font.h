// Logical-font descriptions and the font objects made from them.
//
// A font object is a device-independent description, as on the original platform: targets turn
// it into a realised face when it is selected. Objects are owned by `FontHandle`s.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

// Field for field the platform's logical font; the face is UTF-8, at most 31 bytes and a NUL.
struct LogFont {
    int32_t lfHeight = 0;       // < 0: character height, > 0: cell height, 0: default height
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;   // tenths of a degree, counter-clockwise
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;       // 0 default, 400 normal, 700 bold
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};

    // Stores `face` cut to 31 bytes at a UTF-8 character boundary.
    void SetFaceName(std::string_view face);
    std::string_view FaceName() const;

    bool operator==(const LogFont& other) const;
};

class Font {
public:
    explicit Font(const LogFont& description) : m_logFont(description) {}
    const LogFont& GetLogFont() const { return m_logFont; }

private:
    LogFont m_logFont;
};

using FontHandle = std::unique_ptr<const Font>;

// The platform's CreateFontIndirect.
inline FontHandle CreateFontIndirect(const LogFont& description) {
    return std::make_unique<const Font>(description);
}

// The stock DEFAULT_GUI_FONT: "Arial", height -11, weight 400. False when it cannot be had
// (never on this platform, but callers keep their fallback).
bool GetDefaultGuiFont(LogFont& out);

}  // namespace platform
