// The drawing attributes of every element, of the current line and marker styles and of the
// grid and background groups.
#pragma once

#include <cstdint>

#include "platform/sys_colors.h"

struct CCurveStyle {
    platform::COLORREF m_crLine = platform::GetSysColor(platform::COLOR_BTNTEXT);  // line; marker outline
    platform::COLORREF m_crFill = platform::GetSysColor(platform::COLOR_WINDOW);   // background; marker fill
    int32_t m_nStyle = 0;    // pen style in a line style, marker shape code 16 to 21 in a marker style
    int32_t m_nWidth = 1;    // pixels; marker size
    float m_fWidth = 1.0f;   // the same width with the fraction m_nWidth drops
};

// The GDI pen style a line style draws with. The platform makes no pen of a negative style or of
// one from 7 to 15, which would leave the previous pen drawing: such a line draws solid instead,
// in its own colour and width.
constexpr int32_t DrawnPenStyle(int32_t style) { return style >= 0 && style <= 6 ? style : 0; }
