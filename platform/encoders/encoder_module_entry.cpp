// The entry point of an encoder module: the one encoder it is built with (TULVAR_MODULE_ENCODER,
// a function of image_encoder.h) behind C linkage.
#include "platform/encoders/encoder_module_abi.h"
#include "platform/encoders/image_encoder.h"

extern "C" __attribute__((visibility("default"))) int TulvarEncodePicture(
    const TulvarEncoderPicture* picture, const char* path) {
    if (picture == nullptr || path == nullptr) return 0;
    try {
        const platform::ImageView view{picture->width, picture->height, picture->stride,
                                       picture->pixels};
        return platform::TULVAR_MODULE_ENCODER(view, path) ? 1 : 0;
    } catch (...) {
        // The caller may not share our C++ runtime: nothing is thrown across the boundary.
        return 0;
    }
}
