/*
 * Turns a printf-style format and a double into a label that uses a point as decimal separator.
 * The format is first split into prefix, one checked conversion and suffix; a conversion string is
 * then rebuilt from the checked fields, so snprintf sees neither the caller's text nor its
 * literals. FormatTickLabel parses again on each call, and a format that fails to parse ends as an
 * empty label.
 */
#include "chart/tick_format.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace {

constexpr std::string_view kFlags = "-+ #0";
constexpr std::string_view kConversions = "eEfFgGaA";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits; the value saturates at the label limit, which is all that is used.
int ReadNumber(std::string_view s, size_t& i) {
    int n = 0;
    while (i < s.size() && IsDigit(s[i])) {
        // The test comes before the multiplication, so n peaks at 2559 and cannot overflow: "9999"
        // goes 9, 99, 999, stops there and returns 256. Surplus digits are still consumed, and no
        // digits give 0.
        if (n < kMaxTickLabelLength) n = n * 10 + (s[i] - '0');
        ++i;
    }
    return n < kMaxTickLabelLength ? n : kMaxTickLabelLength;
}

// The "C" locale for number formatting, made once per process.
class CNumericLocale {
public:
    CNumericLocale() : m_locale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {}
    ~CNumericLocale() {
        if (m_locale != static_cast<locale_t>(nullptr)) freelocale(m_locale);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;
    locale_t Get() const { return m_locale; }

private:
    locale_t m_locale;
};

// Switches the calling thread to the "C" locale for its lifetime.
class ScopedCLocale {
public:
    ScopedCLocale() {
        static const CNumericLocale cLocale;
        // uselocale changes the calling thread only. If the locale could not be made, m_previous
        // stays null and nothing is switched or restored.
        if (cLocale.Get() != static_cast<locale_t>(nullptr)) m_previous = uselocale(cLocale.Get());
    }
    ~ScopedCLocale() {
        if (m_previous != static_cast<locale_t>(nullptr)) uselocale(m_previous);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

// Only a UTF-8 sequence that the limit would split goes with the cut. Text in another code page
// (Windows-1252 dashes and degree signs look like continuation bytes) is cut at the limit.
void CutAtCharacterBoundary(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    size_t cut = limit;
    for (size_t back = 1; back <= 3 && back <= limit; ++back) {
        // Finds the lead byte, whose value tells the sequence length. With limit 256, a three-byte
        // character starting at 255 moves the cut to 255; one starting at 253 is whole and stays.
        const auto c = static_cast<unsigned char>(text[limit - back]);
        if ((c & 0xC0) == 0x80) continue;
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back) cut = limit - back;
        break;
    }
    text.resize(cut);
}

}  // namespace

std::optional<TickFormat> ParseTickFormat(std::string_view format) {
    TickFormat parsed;
    bool haveConversion = false;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i++];
        std::string& literal = haveConversion ? parsed.suffix : parsed.prefix;
        if (c != '%') {
            literal += c;
            continue;
        }
        // Tested before the check for a second conversion, so "%%" also works in the suffix.
        if (i < format.size() && format[i] == '%') {
            literal += '%';
            ++i;
            continue;
        }
        if (haveConversion) return std::nullopt;
        while (i < format.size() && kFlags.find(format[i]) != std::string_view::npos)
            parsed.flags += format[i++];
        if (i < format.size() && IsDigit(format[i])) parsed.width = ReadNumber(format, i);
        if (i < format.size() && format[i] == '.') {
            ++i;
            parsed.precision = ReadNumber(format, i);
        }
        // Length modifiers, '*' and positions fail here: in "%1$f" the 1 is read as width and '$'
        // is no conversion.
        if (i >= format.size() || kConversions.find(format[i]) == std::string_view::npos)
            return std::nullopt;
        parsed.conversion = format[i++];
        haveConversion = true;
    }
    if (!haveConversion) return std::nullopt;
    return parsed;
}

std::string FormatTickLabel(std::string_view format, double value) {
    const std::optional<TickFormat> parsed = ParseTickFormat(format);
    if (!parsed) return {};

    std::string conversion(1, '%');
    conversion += parsed->flags;
    if (parsed->width >= 0) conversion += std::to_string(parsed->width);
    if (parsed->precision >= 0) {
        conversion += '.';
        conversion += std::to_string(parsed->precision);
    }
    conversion += parsed->conversion;

    char number[kMaxTickLabelLength + 1];
    int written;
    {
        ScopedCLocale cLocale;
        // Longer output is truncated to 256 characters, as "%f" of 1e300 would be.
        written = std::snprintf(number, sizeof number, conversion.c_str(), value);
    }
    if (written < 0) number[0] = '\0';

    std::string label = parsed->prefix;
    label += number;
    label += parsed->suffix;
    CutAtCharacterBoundary(label, kMaxTickLabelLength);
    return label;
}
