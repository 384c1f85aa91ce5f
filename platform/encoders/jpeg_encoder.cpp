// JPEG through libjpeg-turbo: quality 90 and full-resolution colour (4:4:4), since charts are
// thin coloured lines on flat ground, where chroma subsampling smears the colours.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/encoders/image_encoder.h"
#include "platform/files/whole_file.h"
#include "platform/encoders/pixel_rows.h"

namespace platform {

namespace {

constexpr int kQuality = 90;

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg reports errors by long jump: nothing here may own a resource across that jump.
[[noreturn]] void JpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}
void JpegMessage(j_common_ptr) {}

bool WriteJpegStream(std::FILE* stream, const ImageView& image, uint8_t* row) {
    jpeg_compress_struct cinfo{};
    JpegErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegError;
    errors.base.output_message = JpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, stream);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[1] = {row};
    for (int y = 0; y < image.height; ++y) {
        encoders::CopyRowAsRgb(image, y, row);
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool EncodeJpeg(const ImageView& image, const std::string& path) {
    if (!encoders::IsReadable(image)) return false;
    try {
        std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
        WholeFile file(path);
        if (!file.IsOpen() || !WriteJpegStream(file.Stream(), image, row.data())) return false;
        return file.Commit();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
