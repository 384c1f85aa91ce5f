#include "plugin/interface_version.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <string>

namespace BNB_PLUGIN {
namespace {

// A version is digits, a sign, a point and perhaps an exponent: anything outside ASCII cannot
// be part of the number, so it narrows to a character that ends the scan.
std::string NarrowForm(const char16_t* text) {
    std::string narrow;
    for (; *text; ++text) narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return narrow;
}

class ScopedCLocale {
public:
    ScopedCLocale() : m_c(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
        if (m_c) m_previous = uselocale(m_c);
    }
    ~ScopedCLocale() {
        if (!m_c) return;
        uselocale(m_previous);
        freelocale(m_c);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;
    bool active() const { return m_c != nullptr; }

private:
    locale_t m_c;
    locale_t m_previous = LC_GLOBAL_LOCALE;
};

int SaturatedTruncation(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (truncated <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(truncated);
}

}  // namespace

int ParseInterfaceVersion(const char16_t* text) {
    if (!text) return 0;
    const std::string narrow = NarrowForm(text);
    double value = 0.0;
    {
        ScopedCLocale c;
        if (!c.active() || std::sscanf(narrow.c_str(), "%lf", &value) != 1) return 0;
    }
    return SaturatedTruncation(value * 100.0);
}

}  // namespace BNB_PLUGIN
