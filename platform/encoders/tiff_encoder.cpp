// TIFF through libtiff: 8-bit RGB, LZW with horizontal differencing, strips of about 64 KiB.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/encoders/image_encoder.h"
#include "platform/files/whole_file.h"
#include "platform/encoders/pixel_rows.h"

namespace platform {

namespace {

constexpr int64_t kStripBytes = 64 * 1024;

// libtiff writes through these, so that every short write shows in WholeFile::Commit() and the
// final close is ours to check (TIFFClose reports nothing).
tmsize_t TiffRead(thandle_t, void*, tmsize_t) { return 0; }
tmsize_t TiffWrite(thandle_t handle, void* data, tmsize_t size) {
    if (size < 0) return -1;
    return static_cast<WholeFile*>(handle)->Write(data, static_cast<size_t>(size)) ? size : -1;
}
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<WholeFile*>(handle);
    if (!file->Seek(static_cast<long long>(offset), whence)) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(file->Tell());
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) {
    return static_cast<toff_t>(static_cast<WholeFile*>(handle)->Size());
}
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// A plug-in must not print into its host's terminal: failures are told by results.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffOptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffDeleter {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

bool WriteTiff(TIFF* tiff, const ImageView& image) {
    const int64_t rowBytes = static_cast<int64_t>(image.width) * 3;
    const int rowsPerStrip = static_cast<int>(
        std::clamp<int64_t>(kStripBytes / rowBytes, 1, static_cast<int64_t>(image.height)));
    const bool tagsSet =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width)) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height)) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip)) &&
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 96.0) &&
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 96.0);
    if (!tagsSet) return false;

    std::vector<uint8_t> strip(static_cast<size_t>(rowBytes * rowsPerStrip));
    uint32_t stripIndex = 0;
    for (int top = 0; top < image.height; top += rowsPerStrip, ++stripIndex) {
        const int rows = std::min(rowsPerStrip, image.height - top);
        for (int r = 0; r < rows; ++r) {
            encoders::CopyRowAsRgb(image, top + r,
                                   strip.data() + static_cast<size_t>(rowBytes) * r);
        }
        if (TIFFWriteEncodedStrip(tiff, stripIndex, strip.data(),
                                  static_cast<tmsize_t>(rowBytes * rows)) < 0) {
            return false;
        }
    }
    return TIFFWriteDirectory(tiff) == 1;
}

}  // namespace

bool EncodeTiff(const ImageView& image, const std::string& path) {
    if (!encoders::IsReadable(image)) return false;
    try {
        std::unique_ptr<TIFFOpenOptions, TiffOptionsDeleter> options(TIFFOpenOptionsAlloc());
        if (!options) return false;
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffQuiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffQuiet, nullptr);

        WholeFile file(path);
        if (!file.IsOpen()) return false;
        {
            std::unique_ptr<TIFF, TiffDeleter> tiff(
                TIFFClientOpenExt(path.c_str(), "w", &file, TiffRead, TiffWrite, TiffSeek,
                                  TiffClose, TiffSize, TiffMap, TiffUnmap, options.get()));
            if (!tiff || !WriteTiff(tiff.get(), image)) return false;
        }
        return file.Commit();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
