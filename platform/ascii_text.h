// ASCII-only case folding for the names of a plot description ("RIGHT", "STAR", "SPLINE") and
// format names, so that no locale changes which names match.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr char AsciiToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool AsciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
    return true;
}

inline std::string AsciiLower(std::string text) {
    for (char& c : text) c = AsciiToLower(c);
    return text;
}

}  // namespace platform
