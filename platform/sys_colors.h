// COLORREF values (0x00BBGGRR) and the system colours of the platform stand-in.
#pragma once

#include <cstdint>

namespace platform {

using COLORREF = uint32_t;

// Each channel is cut to its low 8 bits, so 256 becomes 0 instead of spilling into the next
// channel. RGB(0x12, 0x34, 0x56) gives 0x563412, with red in the low byte.
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr unsigned GetRValue(COLORREF c) { return c & 0xFFu; }
constexpr unsigned GetGValue(COLORREF c) { return (c >> 8) & 0xFFu; }
constexpr unsigned GetBValue(COLORREF c) { return (c >> 16) & 0xFFu; }

enum SysColor { COLOR_WINDOW, COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT };

constexpr COLORREF GetSysColor(SysColor which) {
    switch (which) {
        case COLOR_WINDOW: return 0xFFFFFF;
        case COLOR_BTNTEXT: return 0x000000;
        case COLOR_BTNSHADOW: return 0xA0A0A0;
        case COLOR_BTNHIGHLIGHT: return 0xFFFFFF;
    }
    // Reached only by a value outside the four enumerators, which then reads as black.
    return 0;
}

}  // namespace platform
