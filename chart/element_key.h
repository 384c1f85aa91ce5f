// The order of element keys, which is the drawing order: byte by byte by unsigned byte value,
// case-sensitive (upper case before lower case), a prefix before the longer key.
#pragma once

#include <algorithm>
#include <string_view>

struct ElementKeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    }
};
