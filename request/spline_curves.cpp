// Spline curves: the "SPLINE_DATA" blocks. Measured points are sorted and thinned, interpolated
// with GSL and sampled about every few pixels of picture width into a polyline element.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>
#include <gsl/gsl_spline.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "chart/plot_chart_ctrl.h"
#include "elements/point_elements.h"
#include "platform/ascii_text.h"
#include "plugin/tulvar_plugin.h"
#include "request/curve_sampling.h"

namespace BNB_PLUGIN {
namespace {

// Steeper neighbours are taken as a measuring fault, and the earlier point goes.
constexpr double kMaxSlope = 250.0;
// The step is a little shorter than the distance asks for, so the samples reach the end.
constexpr double kStepFactor = 0.99;
constexpr int kDefaultCurveDpx = 5;
constexpr int kDefaultGdiplusDpx = 20;
constexpr int kMinDpx = 2;
constexpr std::size_t kMinPoints = 2;

struct MeasuredPoint {
    double x;
    double y;
};

// NaN goes after every number: the order must stay strict and weak for the sort to be defined.
void SortByX(std::vector<MeasuredPoint>& points) {
    std::sort(points.begin(), points.end(), [](const MeasuredPoint& a, const MeasuredPoint& b) {
        return a.x < b.x || (std::isnan(b.x) && !std::isnan(a.x));
    });
}

// From the end, the earlier point of a pair with equal x or a slope steeper than the limit is
// dropped, and the later one is compared with the point before the dropped one.
void ThinPoints(std::vector<MeasuredPoint>& points) {
    if (points.size() < 2) return;
    std::vector<MeasuredPoint> kept;
    kept.reserve(points.size());
    kept.push_back(points.back());
    for (std::size_t j = points.size() - 1; j-- > 0;) {
        const MeasuredPoint& later = kept.back();
        const double dx = later.x - points[j].x;
        const double dy = later.y - points[j].y;
        if (dx == 0.0 || std::fabs(dy / dx) > kMaxSlope) continue;
        kept.push_back(points[j]);
    }
    std::reverse(kept.begin(), kept.end());
    points.swap(kept);
}

// GSL's Akima needs more points than the reader offers it from; below that the natural cubic
// spline stands in, as it does for three points.
const gsl_interp_type* AkimaFor(std::size_t points) {
    return points >= gsl_interp_type_min_size(gsl_interp_akima) ? gsl_interp_akima : gsl_interp_cspline;
}

const gsl_interp_type* InterpolationType(const char* mode, std::size_t points) {
    if (points <= 2) return gsl_interp_linear;
    if (platform::AsciiEqualsIgnoringCase(mode, "SPLINE")) return gsl_interp_cspline;
    if (platform::AsciiEqualsIgnoringCase(mode, "POLYNOM")) return gsl_interp_polynomial;
    if (platform::AsciiEqualsIgnoringCase(mode, "AKIMA") || platform::AsciiEqualsIgnoringCase(mode, "GDIPLUS"))
        return points >= 4 ? AkimaFor(points) : gsl_interp_cspline;
    return gsl_interp_linear;
}

// What one block's sampling needs besides the cached spline.
struct SplineSampling {
    double xs = 0.0;
    double xe = 0.0;
    double fx = 1.0;
    double fy = 1.0;
    int picWidth = 0;
    int dpx = kDefaultCurveDpx;
    bool gdiplus = false;
    idata_tree* writeTo = nullptr;  // null unless the samples go back into the tree
    std::string interpolPath;
};

// Every sample GSL evaluates becomes a point and, on request, an "INTERPOL_DATA" item; a sample
// that fails (outside the remaining points) leaves no trace.
void SampleSpline(const SplineSampling& s, gsl_spline* spline, gsl_interp_accel* accel, CPointCurve& curve) {
    if (!(s.xe >= s.xs)) return;
    const double span = s.xe - s.xs;
    const double perStep = static_cast<double>(s.picWidth) / s.dpx;
    const double h = std::fabs(span) * kStepFactor / perStep;
    const curve_sampling::SamplingPlan plan =
        curve_sampling::PlanSampling(span, h, static_cast<double>(s.picWidth) / (kStepFactor * s.dpx));
    curve.ReservePoints(plan.reserve);

    int k = 0;
    double previous = 0.0;
    curve_sampling::WalkSamples(s.xs, s.xe, plan, !s.gdiplus, [&](double x) {
        double y = std::numeric_limits<double>::quiet_NaN();
        const int status = gsl_spline_eval_e(spline, x, accel, &y);
        // In the cardinal-curve form the curve must not dive below zero at its very end.
        if (s.gdiplus && x == s.xe && previous > 0.0 && y < 0.0) y = 0.0;
        previous = y;
        if (status != GSL_SUCCESS) return true;
        if (s.writeTo) {
            const std::string item = tulvar_plugin::IndexPath(s.interpolPath, k);
            s.writeTo->setDouble(tulvar_plugin::JoinPath(item, "X").c_str(), x);
            s.writeTo->setDouble(tulvar_plugin::JoinPath(item, "Y").c_str(), y);
        }
        curve.SetPoint(k, x * s.fx, y * s.fy);
        ++k;
        return true;
    });
}

}  // namespace

void tulvar_plugin::ReadSplineCurves(const std::string& prefix, std::vector<CPointCurve>& curves) {
    const std::string splinePath = JoinPath(prefix, "SPLINE_DATA");
    const int blocks = m_dataTree ? m_dataTree->getArraySize(splinePath.c_str()) : 0;
    curves.clear();
    if (blocks <= 0) return;
    // Sized once: the chart keeps pointers into the list.
    curves.resize(static_cast<std::size_t>(blocks));

    std::vector<MeasuredPoint> points;
    // A coordinate that is missing keeps the one read before it, also across blocks; the
    // first point's falls back to 0.
    double x = 0.0, y = 0.0;
    for (int i = 0; i < blocks; ++i) {
        const std::string blockPath = IndexPath(splinePath, i);
        CPointCurve& curve = curves[static_cast<std::size_t>(i)];
        ReadElementIdentity(curve, blockPath, "30_SPLINE%03d", i);
        ReadLineStyle(blockPath);
        curve.m_style = *m_pLineStyle;
        curve.m_markerStyle = *m_pMarkerStyle;

        const std::string dataPath = JoinPath(blockPath, "DATA");
        const int n = m_dataTree->getArraySize(dataPath.c_str());
        if (n < static_cast<int>(kMinPoints)) continue;
        double minX = -DBL_MAX, maxX = DBL_MAX;
        ReadDouble(JoinPath(blockPath, "MIN_X"), minX);
        ReadDouble(JoinPath(blockPath, "MAX_X"), maxX);
        double fx = 1.0, fy = 1.0;
        ReadUnitFactors(blockPath, fx, fy);

        // The range runs over every point read, also those thinned away below; NaN counts as
        // no extreme.
        points.clear();
        points.reserve(static_cast<std::size_t>(n));
        double xs = std::numeric_limits<double>::infinity();
        double xe = -std::numeric_limits<double>::infinity();
        for (int j = 0; j < n; ++j) {
            const std::string pointPath = IndexPath(dataPath, j);
            ReadDouble(JoinPath(pointPath, "X"), x);
            ReadDouble(JoinPath(pointPath, "Y"), y);
            points.push_back(MeasuredPoint{x, y});
            if (x < xs) xs = x;
            if (x > xe) xe = x;
        }
        SortByX(points);
        ThinPoints(points);
        // All points on one x leave nothing to interpolate: skipped like a block that is short.
        if (points.size() < kMinPoints) continue;
        const std::size_t remaining = points.size();
        std::unique_ptr<double[]> xa(new double[remaining]);
        std::unique_ptr<double[]> ya(new double[remaining]);
        for (std::size_t j = 0; j < remaining; ++j) {
            xa[j] = points[j].x;
            ya[j] = points[j].y;
        }

        // The range only ever narrows.
        if (xe > minX && minX > xs) xs = minX;
        if (maxX > xs && xe > maxX) xe = maxX;

        bool write = false;
        ReadBool(JoinPath(blockPath, "INTERPOL_RESULT"), write);
        SplineSampling sampling;
        sampling.interpolPath = JoinPath(blockPath, "INTERPOL_DATA");
        if (write) {
            m_dataTree->removeItem(sampling.interpolPath.c_str());
            sampling.writeTo = m_dataTree.get();
        }
        const std::string mode = ReadString(JoinPath(blockPath, "INTERPOL_MODE")) ? TextBufferString() : std::string();

        sampling.xs = xs;
        sampling.xe = xe;
        sampling.fx = fx;
        sampling.fy = fy;
        sampling.picWidth = m_nPicWidth;
        sampling.gdiplus = m_pChart->m_bGdiPlus && remaining > 3 && platform::AsciiEqualsIgnoringCase(mode.c_str(), "GDIPLUS");
        sampling.dpx = sampling.gdiplus ? kDefaultGdiplusDpx : kDefaultCurveDpx;
        int dpx = 0;
        if (ReadInt(JoinPath(blockPath, sampling.gdiplus ? "GDIPLUS_DPX" : "CURVE_DPX"), dpx) && dpx >= kMinDpx)
            sampling.dpx = dpx;
        const gsl_interp_type* type =
            sampling.gdiplus ? AkimaFor(remaining) : InterpolationType(mode.c_str(), remaining);
        // A spline GSL refuses to build is never evaluated; the block is skipped.
        if (!SetSplineData(type, remaining, std::move(xa), std::move(ya))) continue;
        curve.m_bGdiplusCurve = sampling.gdiplus;
        SampleSpline(sampling, m_pSpline.get(), m_pAccel.get(), curve);

        WriteResultExtents(curve, blockPath);
        m_pChart->SetElement(curve.m_strName, &curve);
    }
}

bool tulvar_plugin::SetSplineData(const gsl_interp_type* type, std::size_t count, std::unique_ptr<double[]>&& x,
                                  std::unique_ptr<double[]>&& y) {
    if (!type || !x || !y) return false;
    if (m_pSpline && m_pAccel && m_pSplineX && m_pSplineY && type == m_pInterpType && count == m_nSplinePoints &&
        count != 0 && std::equal(x.get(), x.get() + count, m_pSplineX.get()) &&
        std::equal(y.get(), y.get() + count, m_pSplineY.get())) {
        x.reset();
        y.reset();
        return true;
    }
    FreeSplineData();
    m_pInterpType = type;
    m_nSplinePoints = count;
    m_pSplineX = std::move(x);
    m_pSplineY = std::move(y);
    m_pAccel.reset(gsl_interp_accel_alloc());
    m_pSpline.reset(gsl_spline_alloc(type, count));
    if (!m_pAccel || !m_pSpline ||
        gsl_spline_init(m_pSpline.get(), m_pSplineX.get(), m_pSplineY.get(), count) != GSL_SUCCESS) {
        FreeSplineData();
        m_pInterpType = nullptr;
        return false;
    }
    return true;
}

}  // namespace BNB_PLUGIN
