// Range-checked conversions of computed doubles to int: no value may reach an undefined
// conversion, whatever the data (NaN, infinities, values beyond the int range).
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

namespace platform {

// The integer part of `v` when it fits into an int; nothing for NaN, infinities and values
// beyond the range.
inline std::optional<int> TruncToInt(double v) {
    // Both bounds are exact doubles; the open interval holds exactly the values whose
    // truncation fits.
    if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0))
        return std::nullopt;
    return static_cast<int>(v);
}

// Truncation toward zero, saturated to the int range; NaN gives `nanValue`.
inline int SaturateToInt(double v, int nanValue = 0) {
    if (std::isnan(v)) return nanValue;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

// Integer arithmetic done in 64 bits, brought back into the int range.
inline int ClampToInt(int64_t v) {
    if (v < INT_MIN) return INT_MIN;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace platform
