// What the plug-in and an encoder module agree on: one C entry point that writes a picture to a
// file. The modules are built with the plug-in and ship beside it.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

struct TulvarEncoderPicture {
    int width;
    int height;
    ptrdiff_t stride;        // bytes from one row to the next
    const uint32_t* pixels;  // rows top-down, 0x00RRGGBB; the top byte is unused
};

// 1 when the whole file is in place, 0 otherwise (whatever was at the path stays as it was).
typedef int (*TulvarEncodePictureFunction)(const TulvarEncoderPicture* picture, const char* path);

}  // extern "C"

namespace platform::encoders {

inline constexpr char kEncodePictureSymbol[] = "TulvarEncodePicture";

}  // namespace platform::encoders
