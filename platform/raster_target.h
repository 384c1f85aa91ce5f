// The raster drawing target: both sides of the drawing layer painted onto one opaque 32-bit image
// with Cairo and Pango.
//
// Pixels start at zero (black) and only what is painted changes them. The device-context side is
// not antialiased and keeps the platform's pixel rules; the graphics side antialiases as its
// smoothing mode says.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cairo_target.h"
#include "platform/image_view.h"

namespace platform {

constexpr int kMaxRasterSide = 32767;
// One request must not be able to take the host's memory: 4 bytes a pixel, at most 1 GiB.
constexpr uint64_t kMaxRasterBytes = uint64_t{1} << 30;

class RasterTarget final : public CairoTarget {
public:
    // Null when a side is not in 1 .. kMaxRasterSide, the pixels would take more than
    // kMaxRasterBytes or their memory cannot be had.
    [[nodiscard]] static std::unique_ptr<RasterTarget> Create(int width, int height);
    // A target of that size for measuring text and layout only: it has no pixels and draws nothing.
    [[nodiscard]] static std::unique_ptr<RasterTarget> CreateScratch(int width, int height);

    ~RasterTarget() override;

    // The finished picture; empty (null pixels) for a scratch target.
    ImageView Image();

private:
    struct PixelBuffer;
    RasterTarget(int width, int height, std::unique_ptr<PixelBuffer> pixels, cairo_surface_t* surface);

    std::unique_ptr<PixelBuffer> m_pixels;
};

}  // namespace platform
