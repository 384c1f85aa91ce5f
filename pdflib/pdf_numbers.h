// Numbers as the page writes them: a fixed number of decimals with the trailing zeros (and a
// bare point) left out, and never "-0". Three decimals of a point are 1/400 of a pixel at 96 dpi.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace pdflib {

// `scaled` / 10^decimals with the trailing zeros of its fraction (and a bare point) left out.
inline void AppendScaled(std::string& out, long long scaled, int decimals) {
    char buffer[32];
    char* const end = buffer + sizeof buffer;
    char* at = end;
    unsigned long long digits = scaled < 0 ? 0ull - static_cast<unsigned long long>(scaled) : scaled;
    bool fraction = false;
    for (int i = 0; i < decimals; ++i, digits /= 10) {
        const int digit = static_cast<int>(digits % 10);
        if (digit == 0 && !fraction) continue;
        *--at = static_cast<char>('0' + digit);
        fraction = true;
    }
    if (fraction) *--at = '.';
    do {
        *--at = static_cast<char>('0' + digits % 10);
        digits /= 10;
    } while (digits != 0);
    if (scaled < 0) *--at = '-';
    out.append(at, end);
}

inline void AppendFixed(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    // The general conversion costs a page most of its writing. Below 2^31 the scaled product is
    // within 2^-22 of the exact one, so away from a half it rounds to the same integer.
    static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    if (decimals >= 0 && decimals <= 6) {
        const double scaled = value * kScale[decimals];
        if (std::fabs(scaled) < 0x1p31) {
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;
            if (std::fabs(fraction - 0.5) > 0x1p-20) {
                AppendScaled(out, static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0), decimals);
                return;
            }
        }
    }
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
