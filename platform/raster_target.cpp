/*
 * Allocates the pixel memory, lays a Cairo surface over it and hands both to the CairoTarget base,
 * which does the drawing. Cairo only borrows the memory, so the buffer has to outlive the surface
 * on every path, including failure and destruction. A scratch target goes through the same
 * constructor with neither buffer nor surface.
 */
#include "platform/raster_target.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <cairo.h>

#include "platform/large_memory.h"

namespace platform {

struct RasterTarget::PixelBuffer {
    LargeMemory bytes;
    ptrdiff_t stride = 0;
};

std::unique_ptr<RasterTarget> RasterTarget::Create(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxRasterSide || height > kMaxRasterSide) return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    if (stride <= 0) return nullptr;
    // Multiplied in 64 bits, because two permitted sides can still be too much together: 32767 by
    // 32767 at a stride of 131068 is 4294705156 bytes, over the limit and over 32 bits.
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (bytes > kMaxRasterBytes || bytes > SIZE_MAX) return nullptr;
    auto pixels = std::make_unique<PixelBuffer>();
    // Zeroed, its pages faulted in now on several threads rather than one by one as the
    // background is painted; failure is reported instead of an abort.
    pixels->bytes = AllocateLargeMemory(static_cast<size_t>(bytes), Clearing::kZeroedInParallel);
    if (!pixels->bytes) return nullptr;
    pixels->stride = stride;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels->bytes.get(), CAIRO_FORMAT_RGB24, width, height, stride);
    // Cairo reports failure through an error surface, not a null pointer, so it still has to be
    // destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<RasterTarget>(new RasterTarget(width, height, std::move(pixels), surface));
}

std::unique_ptr<RasterTarget> RasterTarget::CreateScratch(int width, int height) {
    return std::unique_ptr<RasterTarget>(new RasterTarget(std::max(width, 0), std::max(height, 0), nullptr, nullptr));
}

RasterTarget::RasterTarget(int width, int height, std::unique_ptr<PixelBuffer> pixels, cairo_surface_t* surface)
    : CairoTarget(width, height, surface, Mode::Raster, Matrix{}), m_pixels(std::move(pixels)) {}

// The surface draws into the pixel buffer, so it goes first.
RasterTarget::~RasterTarget() { ReleaseSurface(); }

// The view points into this target's buffer and is valid only while the target lives. Pending text
// and Cairo's own pending drawing are flushed first, or the pixels could lack them.
ImageView RasterTarget::Image() {
    if (!Surface()) return ImageView{0, 0, 0, nullptr};
    FlushText();
    cairo_surface_flush(Surface());
    const Rect b = Bounds();
    return ImageView{b.right, b.bottom, m_pixels->stride, reinterpret_cast<const uint32_t*>(m_pixels->bytes.get())};
}

}  // namespace platform
