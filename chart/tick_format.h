// Tick-label formats: literal text ("%%" for a percent sign) around exactly one conversion of a
// double. The format comes from the plot description, so it is checked here and the literal
// text never reaches printf.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Labels are cut to this many bytes (at a character boundary); field width and precision are
// limited to it as well, which keeps every label and every buffer bounded.
constexpr int kMaxTickLabelLength = 256;

struct TickFormat {
    std::string prefix;     // literal text before the conversion, "%%" already resolved
    std::string flags;      // any of "-+ #0"
    int width = -1;         // -1: none
    int precision = -1;     // -1: none
    char conversion = 'f';  // one of e E f F g G a A
    std::string suffix;
};

// Nothing when `format` is not literal text with exactly one conversion of a double (flags,
// width and precision in digits; no '*', no length modifier, no position).
std::optional<TickFormat> ParseTickFormat(std::string_view format);

inline bool IsValidTickFormat(std::string_view format) {
    return ParseTickFormat(format).has_value();
}

// `value` formatted in the "C" locale, whatever locale the host set. An empty or invalid
// format gives an empty text.
std::string FormatTickLabel(std::string_view format, double value);
