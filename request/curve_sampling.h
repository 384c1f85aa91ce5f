// The sampling walk the curve readers share: from a start to an end by a step, optionally five
// times denser just before the end, and always ending on the end itself.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/checked_int.h"

namespace curve_sampling {

// No block yields more samples than this, whatever the picture width and distance ask for.
inline constexpr int kMaxSamples = 1000000;
// Samples beyond the nominal step count: the first, the last and the end zone.
inline constexpr int kExtraSamples = 7;
// The end zone: its width in steps and how much smaller its step is.
inline constexpr double kEndZoneSteps = 1.1;
inline constexpr double kEndZoneDivisor = 5.0;

struct SamplingPlan {
    double step = 0.0;  // widened where the samples would not fit the budget
    int budget = 2;     // most samples the walk takes, the last one at the end
    int reserve = 0;    // points worth reserving ahead; 0 for none
};

// `step` as the reader computes it for `span` (end minus start); `nominalSteps` is the number of
// steps the picture width asks for.
inline SamplingPlan PlanSampling(double span, double step, double nominalSteps) {
    SamplingPlan plan;
    const double budget = std::ceil(nominalSteps) + kExtraSamples;
    // NaN and values below 2 leave the two ends; anything beyond the cap is the cap.
    plan.budget = budget >= kMaxSamples ? kMaxSamples : std::max(2, platform::SaturateToInt(budget, 2));
    plan.step = step;
    constexpr double kMaxRegularSteps = kMaxSamples - kExtraSamples - 1;
    if (std::isfinite(span) && step > 0.0 && span / step > kMaxRegularSteps) plan.step = span / kMaxRegularSteps;
    if (span >= 0.0 && plan.step > 0.0) {
        const auto count = platform::TruncToInt(std::floor(span / plan.step) + 1.0);
        if (count && *count > 0) plan.reserve = std::min(*count, plan.budget);
    }
    return plan;
}

// Calls `visit(x)` at `start`, then every step (every step / 5 within 1.1 steps of the end when
// `endZone` is set) and at exactly `end`; a `visit` that returns false ends the walk. The walk
// always ends within the budget: a step that is not positive, not finite or too small to change
// x goes straight to the end, and so does the last sample the budget allows.
template <class Visit>
void WalkSamples(double start, double end, const SamplingPlan& plan, bool endZone, Visit&& visit) {
    const double h = plan.step;
    double x = start;
    for (int taken = 1;; ++taken) {
        if (!visit(x)) return;
        if (!(x < end)) return;  // also ends on NaN
        double next = end;
        if (taken + 1 < plan.budget) {
            next = endZone && x >= end - kEndZoneSteps * h ? x + h / kEndZoneDivisor : x + h;
            if (!(next > x)) next = end;
        }
        if (!(end > next)) next = end;
        x = next;
    }
}

}  // namespace curve_sampling
