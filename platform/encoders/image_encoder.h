// The image encoders: each writes an opaque RGB picture to a file in one format.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/image_view.h"

namespace platform {

// Writes `image` to the file at `path` (bytes, normally UTF-8). True only when every byte reached
// the file and it was closed without error; on failure a partly written file is removed.
using EncodeImageFunction = bool (*)(const ImageView& image, const std::string& path);

struct ImageEncoder {
    std::string_view mimeType;
    EncodeImageFunction encode;
};

// Every encoder, in the order a lookup walks them.
[[nodiscard]] std::span<const ImageEncoder> ImageEncoders();

// The first encoder whose MIME type equals `mimeType` exactly (case-sensitive), or null.
[[nodiscard]] const ImageEncoder* FindImageEncoder(std::string_view mimeType);
[[nodiscard]] const ImageEncoder* FindImageEncoder(std::u16string_view mimeType);

// The encoders of the list, one file each. BMP and PNG are linked in; GIF, JPEG and TIFF are
// defined in modules of their own (encoder_modules.h), which the list reaches through their files.
[[nodiscard]] bool EncodeBmp(const ImageView& image, const std::string& path);
[[nodiscard]] bool EncodeGif(const ImageView& image, const std::string& path);
[[nodiscard]] bool EncodeJpeg(const ImageView& image, const std::string& path);
[[nodiscard]] bool EncodePng(const ImageView& image, const std::string& path);
[[nodiscard]] bool EncodeTiff(const ImageView& image, const std::string& path);

}  // namespace platform
