// A point in chart coordinates (data values already multiplied by the block's unit and scale
// factors).
#pragma once

struct CPlotPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CPlotPoint&) const = default;
};
