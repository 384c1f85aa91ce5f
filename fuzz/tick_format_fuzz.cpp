// Hostile tick-label formats: the check must accept exactly what the formatter can print, and a
// label must be what printf would write into an unbounded buffer, cut at the label limit.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

#include "chart/tick_format.h"

namespace {

// The format rebuilt from its parts; checking it again must give the same parts.
std::string Rebuild(const TickFormat& parts) {
    std::string format;
    const auto literal = [&](const std::string& text) {
        for (char c : text) format += c == '%' ? std::string("%%") : std::string(1, c);
    };
    literal(parts.prefix);
    format += '%';
    format += parts.flags;
    if (parts.width >= 0) format += std::to_string(parts.width);
    if (parts.precision >= 0) format += '.' + std::to_string(parts.precision);
    format += parts.conversion;
    literal(parts.suffix);
    return format;
}

bool SameParts(const TickFormat& a, const TickFormat& b) {
    return a.prefix == b.prefix && a.flags == b.flags && a.width == b.width && a.precision == b.precision &&
           a.conversion == b.conversion && a.suffix == b.suffix;
}

// printf in the "C" locale into a buffer as large as the conversion can need.
std::string Printed(const TickFormat& parts, double value) {
    std::string conversion = "%" + parts.flags;
    if (parts.width >= 0) conversion += std::to_string(parts.width);
    if (parts.precision >= 0) conversion += '.' + std::to_string(parts.precision);
    conversion += parts.conversion;
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(c);
    const int needed = std::snprintf(nullptr, 0, conversion.c_str(), value);
    std::vector<char> buffer(needed > 0 ? needed + 1 : 1, '\0');
    if (needed > 0) std::snprintf(buffer.data(), buffer.size(), conversion.c_str(), value);
    uselocale(previous);
    freelocale(c);
    return buffer.data();
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Eight bytes of value, the rest is the format.
    if (size < sizeof(double)) return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    const std::string_view format(reinterpret_cast<const char*>(data) + sizeof value, size - sizeof value);

    const auto parts = ParseTickFormat(format);
    const std::string label = FormatTickLabel(format, value);
    Check(label.size() <= static_cast<size_t>(kMaxTickLabelLength));
    if (!parts) {
        Check(label.empty());
        return 0;
    }
    const auto again = ParseTickFormat(Rebuild(*parts));
    Check(again && SameParts(*again, *parts));
    Check(parts->width <= kMaxTickLabelLength && parts->precision <= kMaxTickLabelLength);

    const std::string whole = parts->prefix + Printed(*parts, value) + parts->suffix;
    if (whole.size() <= static_cast<size_t>(kMaxTickLabelLength)) {
        Check(label == whole);
    } else {
        // Cut at the limit, or before the one UTF-8 sequence that the limit would split.
        const size_t limit = kMaxTickLabelLength;
        Check(whole.compare(0, label.size(), label) == 0);
        Check(label.size() <= limit && label.size() + 3 >= limit);
        if (label.size() < limit) {
            const auto lead = static_cast<unsigned char>(whole[label.size()]);
            const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            Check(label.size() + length > limit);
        }
    }
    return 0;
}
