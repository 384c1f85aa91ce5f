#include <array>

#include "platform/encoders/image_encoder.h"

namespace platform {

namespace {

constexpr std::array kEncoders{
    ImageEncoder{"image/bmp", EncodeBmp},
    ImageEncoder{"image/gif", EncodeGif},
    ImageEncoder{"image/jpeg", EncodeJpeg},
    ImageEncoder{"image/png", EncodePng},
    ImageEncoder{"image/tiff", EncodeTiff},
};

bool SameText(std::string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (static_cast<unsigned char>(a[i]) != b[i]) return false;
    }
    return true;
}

}  // namespace

std::span<const ImageEncoder> ImageEncoders() { return kEncoders; }

const ImageEncoder* FindImageEncoder(std::string_view mimeType) {
    for (const ImageEncoder& encoder : kEncoders) {
        if (encoder.mimeType == mimeType) return &encoder;
    }
    return nullptr;
}

const ImageEncoder* FindImageEncoder(std::u16string_view mimeType) {
    for (const ImageEncoder& encoder : kEncoders) {
        if (SameText(encoder.mimeType, mimeType)) return &encoder;
    }
    return nullptr;
}

}  // namespace platform
