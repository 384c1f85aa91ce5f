/*
 * Turns a string of decimal digits into UTC timestamp text, or into nothing as soon as one check
 * fails; the environment's value takes the same path.
 */
#include "pdflib/source_date.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pdflib {

std::optional<std::string> SourceDate(const char* epochText) {
    if (epochText == nullptr || *epochText == 0) return std::nullopt;
    const char* end = epochText + std::strlen(epochText);
    if (*epochText < '0' || *epochText > '9') return std::nullopt;  // from_chars would take a sign
    int64_t seconds = 0;
    const auto [stop, error] = std::from_chars(epochText, end, seconds);
    constexpr int64_t kLastSecondOf9999 = 253402300799;
    // Stopping before the end means trailing characters, so "12x" gives no date, and a number too
    // large for int64_t comes back as an error. The upper limit keeps the year at four digits.
    if (error != std::errc() || stop != end || seconds > kLastSecondOf9999) return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) return std::nullopt;
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return std::string(text);
}

std::optional<std::string> SourceDateFromEnvironment() { return SourceDate(std::getenv("SOURCE_DATE_EPOCH")); }

}  // namespace pdflib
