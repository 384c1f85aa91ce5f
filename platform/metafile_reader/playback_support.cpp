#include "platform/metafile_reader/playback_support.h"

namespace platform::metafile_reader {

namespace {

struct Span1D {
    double origin = 0;
    double length = 0;
};

// Scale and offset of one axis; a length within a pixel of the target's is taken as one to one.
void Fit(Span1D from, int to, double& scale, double& offset) {
    if (!(std::isfinite(from.origin) && std::isfinite(from.length) && from.length > 0)) {
        scale = 1;
        offset = 0;
        return;
    }
    if (std::fabs(from.length - to) <= 1.0) {
        scale = 1;
        offset = -std::floor(from.origin + 0.5);
        return;
    }
    scale = to / from.length;
    offset = -from.origin * scale;
}

}  // namespace

Matrix FrameToTarget(const EmrHeader& h, int width, int height) {
    constexpr double kPixelsPerMm = 96 / 25.4;
    const double perMmX = h.Device.cx > 0 && h.Millimeters.cx > 0 ? double(h.Device.cx) / h.Millimeters.cx : kPixelsPerMm;
    const double perMmY = h.Device.cy > 0 && h.Millimeters.cy > 0 ? double(h.Device.cy) / h.Millimeters.cy : kPixelsPerMm;
    Span1D x{h.Frame.left * perMmX / 100, (double(h.Frame.right) - h.Frame.left) * perMmX / 100};
    Span1D y{h.Frame.top * perMmY / 100, (double(h.Frame.bottom) - h.Frame.top) * perMmY / 100};
    // Without a usable frame the bounds (device pixels) say where the picture is.
    if (!(x.length > 0)) x = Span1D{double(h.Bounds.left), double(h.Bounds.right) - h.Bounds.left};
    if (!(y.length > 0)) y = Span1D{double(h.Bounds.top), double(h.Bounds.bottom) - h.Bounds.top};
    Matrix fit;
    Fit(x, width, fit.m11, fit.dx);
    Fit(y, height, fit.m22, fit.dy);
    return fit;
}

}  // namespace platform::metafile_reader
