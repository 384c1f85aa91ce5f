/*
 * Reads an image file back into packed 0xRRGGBB pixels, top row first, through the usual library
 * for each format and by hand for BMP. Decode() picks the reader by the exact MIME type. Except
 * for JPEG, the readers also insist on a particular form, such as an uncompressed 24-bit BMP, a
 * GIF with a single full-size frame or an untiled RGB TIFF. A file that is missing, unreadable or
 * of another form gives nullopt, so a test learns that something is wrong but not what.
 */
#include "tests/encoders/image_decoders.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <fstream>
#include <iterator>

namespace tulvar_test {

namespace {

uint32_t Pack(unsigned r, unsigned g, unsigned b) { return r << 16 | g << 8 | b; }

// Little-endian, read from the last byte down: 36 00 00 00 in hexadecimal gives 54. `count` is at
// most 4 and the range is not checked, so the caller must know that the bytes exist.
uint32_t Le(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// `base` has to stay the first member: libjpeg keeps only a pointer to it, which JpegFail() casts
// back to the whole struct to reach `jump`.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default handler ends the process. The jump
// leads back to the setjmp() in ReadJpeg() instead.
[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Fills `rgb` (3 bytes a pixel); the caller owns the buffer, since a long jump skips destructors.
bool ReadJpeg(std::FILE* file, int& width, int& height, std::vector<uint8_t>& rgb) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegFail;
    // Set before the first libjpeg call that can fail. setjmp() returns 0 at first; after an error
    // it returns a second time with 1, and the decoder is released here.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Goes between the header, which sets a default here, and the start of decompression, which
    // fixes the choice. The buffer counts on 3 bytes a pixel.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    // resize() may throw; it runs before any jump can skip it, outside libjpeg.
    rgb.resize(static_cast<size_t>(width) * height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.output_scanline) * width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

std::optional<DecodedImage> DecodeBmp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    const uint32_t width = Le(bytes, 18, 4);
    const uint32_t height = Le(bytes, 22, 4);
    // The limit of 1 << 20 keeps width * 3 + 3 within 32 bits. It also turns away top-down files,
    // whose negative height reads as a huge unsigned number.
    if (Le(bytes, 2, 4) != bytes.size() || Le(bytes, 10, 4) != 54 || Le(bytes, 14, 4) != 40 ||
        Le(bytes, 26, 2) != 1 || Le(bytes, 28, 2) != 24 || Le(bytes, 30, 4) != 0 || width == 0 ||
        height == 0 || width > 1u << 20 || height > 1u << 20) {
        return std::nullopt;
    }
    // Rows are padded to a multiple of 4 bytes: width 1 gives (3 + 3) & ~3 = 4, width 3 gives 12
    // and width 4 needs no padding, also 12.
    const size_t rowBytes = (width * 3 + 3) & ~size_t{3};
    if (Le(bytes, 34, 4) != rowBytes * height || bytes.size() != 54 + rowBytes * height) {
        return std::nullopt;
    }
    DecodedImage image{static_cast<int>(width), static_cast<int>(height), {}};
    image.pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        const size_t row = 54 + rowBytes * (height - 1 - y);  // bottom-up
        for (uint32_t x = 0; x < width; ++x) {
            const size_t p = row + 3 * x;
            image.pixels[size_t{y} * width + x] = Pack(bytes[p + 2], bytes[p + 1], bytes[p]);
        }
        for (size_t pad = row + 3 * width; pad < row + rowBytes; ++pad) {
            if (bytes[pad] != 0) return std::nullopt;
        }
    }
    return image;
}

std::optional<DecodedImage> DecodeGif(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return std::nullopt;
    std::optional<DecodedImage> result;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
        const SavedImage& frame = gif->SavedImages[0];
        // A frame's own colour map takes precedence over the global one; a GIF may have neither.
        const ColorMapObject* map =
            frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
        const bool covers = frame.ImageDesc.Left == 0 && frame.ImageDesc.Top == 0 &&
                            frame.ImageDesc.Width == gif->SWidth &&
                            frame.ImageDesc.Height == gif->SHeight && !frame.ImageDesc.Interlace;
        if (map != nullptr && covers) {
            DecodedImage image{gif->SWidth, gif->SHeight, {}};
            image.pixels.resize(static_cast<size_t>(image.width) * image.height);
            bool inMap = true;
            for (size_t i = 0; i < image.pixels.size(); ++i) {
                const int index = frame.RasterBits[i];
                inMap = inMap && index < map->ColorCount;
                // An index beyond the map reads entry 0 merely to stay within bounds; inMap is
                // false from then on and the whole picture is dropped.
                const GifColorType& c = map->Colors[index < map->ColorCount ? index : 0];
                image.pixels[i] = Pack(c.Red, c.Green, c.Blue);
            }
            if (inMap) result = std::move(image);
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

std::optional<DecodedImage> DecodeJpeg(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // `rgb` lives here rather than in ReadJpeg(), so it is freed normally after a jump, and the
    // file is closed whether or not reading worked.
    const bool read = ReadJpeg(file, width, height, rgb);
    std::fclose(file);
    if (!read) return std::nullopt;
    DecodedImage image{width, height, {}};
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        image.pixels.push_back(Pack(rgb[i], rgb[i + 1], rgb[i + 2]));
    }
    return image;
}

std::optional<DecodedImage> DecodePng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    // Opaque colour, as written: 8-bit RGB or a palette without transparency.
    if (png.format != PNG_FORMAT_RGB && png.format != (PNG_FORMAT_RGB | PNG_FORMAT_FLAG_COLORMAP)) {
        // Giving up between begin and finish leaves libpng's read state open, so it has to be
        // freed by hand; png_image_finish_read() does that itself.
        png_image_free(&png);
        return std::nullopt;
    }
    // Asking for RGB expands a palette into colours. It must come before PNG_IMAGE_SIZE, which
    // works out the buffer from this format.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
    DecodedImage image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        image.pixels.push_back(Pack(rgb[i], rgb[i + 1], rgb[i + 2]));
    }
    return image;
}

std::optional<DecodedImage> DecodeTiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return std::nullopt;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, compression = 0;
    std::optional<DecodedImage> result;
    // TIFFGetField() returns 0 for a missing tag, and && stops there, so each value is compared
    // only after it has been read.
    const bool promisedForm =
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) &&
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) &&
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits) && bits == 8 &&
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) && samples == 3 &&
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_RGB &&
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression) &&
        (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) &&
        TIFFIsTiled(tiff) == 0;
    if (promisedForm) {
        std::vector<uint32_t> abgr(size_t{width} * height);
        // libtiff would put the bottom row first by default, hence the explicit orientation. The
        // final 1 makes it stop at the first read error instead of returning a partly filled
        // picture.
        if (TIFFReadRGBAImageOriented(tiff, width, height, abgr.data(), ORIENTATION_TOPLEFT, 1)) {
            DecodedImage image{static_cast<int>(width), static_cast<int>(height), {}};
            for (uint32_t p : abgr)
                image.pixels.push_back(Pack(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)));
            result = std::move(image);
        }
    }
    TIFFClose(tiff);
    return result;
}

std::optional<DecodedImage> Decode(const std::string& mimeType, const std::string& path) {
    if (mimeType == "image/bmp") return DecodeBmp(path);
    if (mimeType == "image/gif") return DecodeGif(path);
    if (mimeType == "image/jpeg") return DecodeJpeg(path);
    if (mimeType == "image/png") return DecodePng(path);
    if (mimeType == "image/tiff") return DecodeTiff(path);
    return std::nullopt;
}

}  // namespace tulvar_test
