// BMP: a file header, a 40-byte info header and 24-bit rows, bottom-up, each padded to 4 bytes.
#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "platform/encoders/image_encoder.h"
#include "platform/files/whole_file.h"
#include "platform/encoders/pixel_rows.h"

namespace platform {

namespace {

// The two sizes add up to 54, which is both the length of the header array and the offset at which
// pixel data starts.
constexpr uint64_t kFileHeaderSize = 14;
constexpr uint64_t kInfoHeaderSize = 40;
constexpr int32_t kPixelsPerMetre = 3780;  // 96 dpi

// Stores the low `bytes` bytes of value, lowest first: 54 in four bytes becomes 36 00 00 00 in
// hex. There is no bounds check, so at + bytes must not exceed N.
template <size_t N>
void PutLe(std::array<uint8_t, N>& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Sizes are settled before the file is opened, so a picture too large for the format fails without
// touching the path. Each failure returns false before Commit() is reached.
bool EncodeBmp(const ImageView& image, const std::string& path) {
    if (!encoders::IsReadable(image)) return false;
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4: width 5 gives 15 + 3 =
    // 18, then 16; width 4 stays at 12. The cast comes first so that the product is computed in 64
    // bits.
    const uint64_t rowBytes = (static_cast<uint64_t>(image.width) * 3 + 3) & ~uint64_t{3};
    const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(image.height);
    const uint64_t fileBytes = kFileHeaderSize + kInfoHeaderSize + imageBytes;
    // The header holds the file size in 32 bits.
    if (fileBytes > std::numeric_limits<uint32_t>::max()) return false;

    std::array<uint8_t, kFileHeaderSize + kInfoHeaderSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    PutLe(header, 2, fileBytes, 4);                          // bfSize
    PutLe(header, 10, kFileHeaderSize + kInfoHeaderSize, 4);  // bfOffBits
    PutLe(header, 14, kInfoHeaderSize, 4);                   // biSize
    PutLe(header, 18, static_cast<uint32_t>(image.width), 4);
    PutLe(header, 22, static_cast<uint32_t>(image.height), 4);  // positive: bottom-up
    PutLe(header, 26, 1, 2);                                  // biPlanes
    PutLe(header, 28, 24, 2);                                 // biBitCount
    PutLe(header, 30, 0, 4);                                  // BI_RGB
    PutLe(header, 34, imageBytes, 4);                         // biSizeImage
    PutLe(header, 38, kPixelsPerMetre, 4);
    PutLe(header, 42, kPixelsPerMetre, 4);

    try {
        // The row is zeroed once and the pixel loop writes only width * 3 bytes, so the padding at
        // its end stays zero for every row.
        std::vector<uint8_t> row(rowBytes, 0);
        WholeFile file(path);
        if (!file.IsOpen() || !file.Write(header.data(), header.size())) return false;
        for (int y = image.height - 1; y >= 0; --y) {
            const uint32_t* pixels = encoders::PixelRow(image, y);
            uint8_t* out = row.data();
            for (int x = 0; x < image.width; ++x) {
                *out++ = encoders::Blue(pixels[x]);
                *out++ = encoders::Green(pixels[x]);
                *out++ = encoders::Red(pixels[x]);
            }
            if (!file.Write(row.data(), row.size())) return false;
        }
        return file.Commit();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
