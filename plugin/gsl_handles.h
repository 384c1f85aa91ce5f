// Owning handles for the GSL interpolation objects.
#pragma once

#include <gsl/gsl_interp.h>
#include <gsl/gsl_spline.h>

#include <memory>

namespace BNB_PLUGIN {

// Frees the spline together with its own copies of the data points; `unique_ptr` skips the call
// for null.
struct GslSplineDeleter {
    void operator()(gsl_spline* spline) const { gsl_spline_free(spline); }
};
// The accelerator is a separate allocation, which freeing a spline does not release.
struct GslAccelDeleter {
    void operator()(gsl_interp_accel* accel) const { gsl_interp_accel_free(accel); }
};

using GslSplinePtr = std::unique_ptr<gsl_spline, GslSplineDeleter>;
using GslAccelPtr = std::unique_ptr<gsl_interp_accel, GslAccelDeleter>;

}  // namespace BNB_PLUGIN
