// UTF-16 texts from the entry points, converted strictly: a text that is not well-formed UTF-16
// (an unpaired surrogate) or has no NUL within the length limit is refused, so a damaged path can
// never name another file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pdflib {

constexpr size_t kMaxTextUnits = 32768;

std::optional<std::string> StrictUtf8(const char16_t* text, size_t maxUnits = kMaxTextUnits);

}  // namespace pdflib
