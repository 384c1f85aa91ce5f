// Numbers as the page writes them: a fixed number of decimals with the trailing zeros (and a
// bare point) left out, and never "-0". Three decimals of a point are 1/400 of a pixel at 96 dpi.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace pdflib {

inline void AppendFixed(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) {
        out += '0';
        return;
    }
    char* last = end;
    if (decimals > 0) {
        while (last[-1] == '0') --last;
        if (last[-1] == '.') --last;
    }
    if (last - buffer == 2 && buffer[0] == '-' && buffer[1] == '0') {
        out += '0';
        return;
    }
    out.append(buffer, last);
}

// Coordinates and lengths on the page.
inline void AppendCoordinate(std::string& out, double value) { AppendFixed(out, value, 3); }
// Colours, widths, dashes and matrices.
inline void AppendPrecise(std::string& out, double value) { AppendFixed(out, value, 6); }

inline void AppendInt(std::string& out, long long value) {
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

}  // namespace pdflib
