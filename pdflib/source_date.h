// The document date for reproducible builds: SOURCE_DATE_EPOCH (seconds since 1970, UTC), when it
// is set to a plain decimal number of a date up to the year 9999.
#pragma once

#include <optional>
#include <string>

namespace pdflib {

// "YYYY-MM-DDThh:mm:ssZ"; none when the variable is unset or not such a number.
std::optional<std::string> SourceDate(const char* epochText);
std::optional<std::string> SourceDateFromEnvironment();

}  // namespace pdflib
