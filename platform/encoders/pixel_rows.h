// Row access and channel order for the encoders' common input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image_view.h"

namespace platform::encoders {

// A view the encoders can read: a positive size and rows of at least `width` pixels.
inline bool IsReadable(const ImageView& image) {
    return image.width > 0 && image.height > 0 && image.pixels != nullptr &&
           image.stride >= static_cast<ptrdiff_t>(image.width) * 4;
}

inline const uint32_t* PixelRow(const ImageView& image, int y) {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const std::byte*>(image.pixels) +
                                             static_cast<ptrdiff_t>(y) * image.stride);
}

// The picture's colour of a pixel, without the unused top byte.
inline uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }

inline uint8_t Red(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 16); }
inline uint8_t Green(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 8); }
inline uint8_t Blue(uint32_t pixel) { return static_cast<uint8_t>(pixel); }

// Row `y` as R, G, B bytes into `out` (3 × width bytes).
inline void CopyRowAsRgb(const ImageView& image, int y, uint8_t* out) {
    const uint32_t* row = PixelRow(image, y);
    for (int x = 0; x < image.width; ++x) {
        *out++ = Red(row[x]);
        *out++ = Green(row[x]);
        *out++ = Blue(row[x]);
    }
}

}  // namespace platform::encoders
