// What the GDI and the EMF+ halves of playback share: the one graphics object with its device
// context handed out only while GDI records play, and the map from the metafile's reference
// device onto the target.
#pragma once

#include <cmath>

#include "platform/checked_int.h"
#include "platform/graphics.h"
#include "platform/metafile_reader/emf_records.h"

namespace platform::metafile_reader {

// GDI calls need the device context handed out, graphics calls need it back.
class DcLease {
public:
    explicit DcLease(Graphics& graphics) : m_graphics(graphics) {}
    ~DcLease() { Plus(); }
    DcLease(const DcLease&) = delete;
    DcLease& operator=(const DcLease&) = delete;

    DeviceContext& Dc() {
        if (m_dc == nullptr) m_dc = m_graphics.GetDC();
        return *m_dc;
    }
    Graphics& Plus() {
        if (m_dc != nullptr) m_graphics.ReleaseDC(m_dc);
        m_dc = nullptr;
        return m_graphics;
    }

private:
    Graphics& m_graphics;
    DeviceContext* m_dc = nullptr;
};

inline bool Usable(const Matrix& m) {
    const double det = m.Determinant();
    return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) && std::isfinite(m.m22) &&
           std::isfinite(m.dx) && std::isfinite(m.dy) && std::isfinite(det) && det != 0 && std::isfinite(1.0 / det);
}

inline Matrix Scaling(double sx, double sy) { return Matrix{sx, 0, 0, sy, 0, 0}; }

// The linear scale of a map, for widths and font heights.
inline double ScaleOf(const Matrix& m) { return std::sqrt(std::fabs(m.Determinant())); }

// Device pixels are whole: the nearest, saturated, NaN to 0.
inline int ToPixel(double v) { return SaturateToInt(std::floor(v + 0.5)); }

// The header's frame (hundredths of a millimetre) in reference-device pixels, mapped onto a
// target of `width` × `height`.
Matrix FrameToTarget(const EmrHeader& header, int width, int height);

}  // namespace platform::metafile_reader
