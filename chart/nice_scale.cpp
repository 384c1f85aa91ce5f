#include "chart/nice_scale.h"

#include <cmath>
#include <climits>

#include "platform/checked_int.h"

double NiceStep(double range, int intervals) {
    if (range == 0.0) return 1.0;
    // The power of ten just below the range (for an exact power of ten, a tenth of it).
    const double c = std::pow(10.0, -(std::floor(-std::log10(range)) + 1.0));
    const double l = range / c;
    if (intervals == 10) {
        if (l <= 2.0) return 0.2 * c;
        if (l <= 5.0) return 0.5 * c;
        return c;
    }
    if (l <= 2.0) return 0.4 * c;
    if (l <= 5.0) return c;
    if (l <= 10.0) return 2.0 * c;
    return c;
}

void RoundRange(double& step, bool stepGiven, double& min, bool minGiven, double& max,
                bool maxGiven, int intervals) {
    double a = min;
    double b = max;
    if (!minGiven && a >= 0.0) a = 0.0;
    if (!maxGiven && b <= 0.0) b = 0.0;
    if (!stepGiven) step = NiceStep(std::fabs(b - a), intervals);
    if (!(step > 0.0 && std::isfinite(step))) return;
    // Multiples beyond the int range saturate; NaN data counts as zero multiples.
    const int k = platform::SaturateToInt(std::ceil(std::fabs(b) / step));
    const int j = platform::SaturateToInt(std::ceil(std::fabs(a) / step));
    max = k * step * (b >= 0.0 ? 1.0 : -1.0);
    min = j * step * (a >= 0.0 ? 1.0 : -1.0);
}

int TickCount(double min, double max, double step, int previous) {
    if (!(step > 0.0 && std::isfinite(step))) return previous;
    const double intervals = std::fabs((max - min) / step);
    // Strictly below INT_MAX, so that the one added still fits.
    if (!(intervals < static_cast<double>(INT_MAX))) return previous;
    return static_cast<int>(intervals) + 1;
}
