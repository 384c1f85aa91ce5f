// PNG through libpng: 8-bit RGB, no alpha, written row by row.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/encoders/image_encoder.h"
#include "platform/files/whole_file.h"
#include "platform/encoders/pixel_rows.h"

namespace platform {

namespace {

// libpng reports errors by long jump: nothing here may own a resource across that jump.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

bool WritePngStream(std::FILE* stream, const ImageView& image, uint8_t* row) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, stream);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        encoders::CopyRowAsRgb(image, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool EncodePng(const ImageView& image, const std::string& path) {
    if (!encoders::IsReadable(image)) return false;
    try {
        std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
        WholeFile file(path);
        if (!file.IsOpen() || !WritePngStream(file.Stream(), image, row.data())) return false;
        return file.Commit();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
