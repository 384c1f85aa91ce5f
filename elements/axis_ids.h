// Axis identifiers shared by the elements and the chart.
#pragma once

constexpr int AXIS_X = 1;
constexpr int AXIS_Y = 2;   // primary y axis
constexpr int AXIS_Y2 = 4;  // second y axis
