// A read-only view of a finished picture, as encoders consume it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Rows run top-down, `stride` bytes apart; each pixel is 0x00RRGGBB in native byte order (the
// top byte is unused and must be ignored).
struct ImageView {
    int width;
    int height;
    ptrdiff_t stride;
    const uint32_t* pixels;
};

}  // namespace platform
