// What libpng's defaults make of a picture, which no PNG of ours may be larger than.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/encoders/encoder_test_support.h"

namespace tulvar_test {

// The file that libpng's defaults make of the picture: 8-bit RGB, every setting left as libpng
// has it (adaptive filters, zlib level 6). Empty when libpng fails.
std::vector<uint8_t> LibpngDefaultFile(const Picture& picture);

inline size_t LibpngDefaultSize(const Picture& picture) { return LibpngDefaultFile(picture).size(); }

}  // namespace tulvar_test
