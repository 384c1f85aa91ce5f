/*
 * Maps a MIME type to the function that writes that format. Both lookups scan one constant table
 * and return pointers into it, which stay valid while this code is loaded; null means no entry
 * matches.
 */
#include <array>

#include "platform/encoders/encoder_modules.h"
#include "platform/encoders/image_encoder.h"

namespace platform {

namespace {

// The libraries of these formats are loaded by the first request that asks for one.
template <encoders::EncoderModule module>
bool InModule(const ImageView& image, const std::string& path) {
    return encoders::EncodeThroughModule(module, image, path);
}

constexpr std::array kEncoders{
    ImageEncoder{"image/bmp", EncodeBmp},
    ImageEncoder{"image/gif", InModule<encoders::EncoderModule::Gif>},
    ImageEncoder{"image/jpeg", InModule<encoders::EncoderModule::Jpeg>},
    ImageEncoder{"image/png", EncodePng},
    ImageEncoder{"image/tiff", InModule<encoders::EncoderModule::Tiff>},
};

// Compares one byte with one UTF-16 unit, which is enough for the table's ASCII names. The cast
// keeps a byte such as 0xE9 at 233; as a signed char it would be negative and equal no unit.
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
