// Nice axis steps and the rounding of axis ranges to them: pure functions of their arguments.
#pragma once

// A step of 1, 2 or 5 times a power of ten for 10 intervals, of 1, 2 or 4 times a power of ten
// for any other count; 1.0 for an empty range.
double NiceStep(double range, int intervals);

// Completes one axis: an automatic end takes zero in, a missing step becomes the nice step, and
// both ends move away from zero to the next multiple of the step. A step that is not positive
// and finite leaves everything as passed.
void RoundRange(double& step, bool stepGiven, double& min, bool minGiven, double& max,
                bool maxGiven, int intervals);

// Tick positions int(|(max - min) / step|) + 1, or `previous` when the step is not positive and
// finite or the count does not fit into an int.
int TickCount(double min, double max, double step, int previous);
