// Independent readers for the encoders' files: the image libraries' own decoders, and a BMP
// reader written from the file format. Each refuses a file that is not in the form the encoders
// promise (8-bit RGB or a palette, without alpha; 24-bit bottom-up BMP with zero padding; LZW or deflate TIFF).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tulvar_test {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top-down, no padding

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::optional<DecodedImage> DecodeBmp(const std::string& path);
std::optional<DecodedImage> DecodeGif(const std::string& path);
std::optional<DecodedImage> DecodeJpeg(const std::string& path);
std::optional<DecodedImage> DecodePng(const std::string& path);
std::optional<DecodedImage> DecodeTiff(const std::string& path);

// Chooses the reader by MIME type.
std::optional<DecodedImage> Decode(const std::string& mimeType, const std::string& path);

}  // namespace tulvar_test
